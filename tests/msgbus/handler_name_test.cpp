// The handler class name of the trace: demangled run-time type information,
// and a fixed name for objects whose type information cannot be read.
#include <gtest/gtest.h>

#include <cstdint>
#include <typeinfo>

#include "BusTestSupport.h"
#include "msgbus/HandlerName.h"

namespace {

struct Plain {
  virtual ~Plain() = default;
};

namespace named {
struct Deep : Plain {};
}  // namespace named

TEST(HandlerName, DemangledMostDerivedClass) {
  bustest::CallLog log;
  auto r = bustest::NewRecorder(L"r", &log);
  IMsgHandler* itf = r.Get();
  EXPECT_EQ(L"comkit::WeakRefObject<bustest::Recorder>", oxcore::HandlerClassName(itf));
  named::Deep deep;
  Plain* base = &deep;
  EXPECT_EQ(L"(anonymous namespace)::named::Deep", oxcore::HandlerClassName(base));
}

// Objects laid out as another compiler (or a build without type
// information) would: the slot before the vtable holds something that is not
// this compiler's type information.
TEST(HandlerName, ForeignObjectsGetTheFixedName) {
  static const uintptr_t zeros[8] = {};
  static const uintptr_t locatorX64[8] = {1, 0, 0, 0, 0, 0, 0, 0};  // signature 1, offsets, RVAs
  void* heap = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 64);
  // A block that starts like a type_info of this module but names garbage.
  const void* fakeInfo[2] = {*reinterpret_cast<void* const*>(&typeid(Plain)), heap};
  const void* slots[] = {
      nullptr,
      reinterpret_cast<const void*>(0x10),
      zeros,
      locatorX64,
      heap,
      fakeInfo,
  };
  for (const void* slot : slots) {
    SCOPED_TRACE(slot);
    const void* vtable[4] = {slot, nullptr, nullptr, nullptr};
    const void* object[2] = {&vtable[1], nullptr};
    EXPECT_EQ(oxcore::kUnknownHandlerName, oxcore::HandlerClassName(object));
  }
  const void* unreadableVtable = reinterpret_cast<const void*>(0x20);
  EXPECT_EQ(oxcore::kUnknownHandlerName, oxcore::HandlerClassName(&unreadableVtable));
  EXPECT_EQ(oxcore::kUnknownHandlerName, oxcore::HandlerClassName(nullptr));
  HeapFree(GetProcessHeap(), 0, heap);
}

}  // namespace
