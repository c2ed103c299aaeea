// comkit's component entry point gives back, at unload, what the library's
// static runtime took. Without it every load and unload of a fixture costs a
// TLS index (at load on i686, at the first C++ exception on x86_64), so the
// process aborts after about a thousand cycles, and libstdc++'s exception
// pool (19 KB on i686, 73 KB on x86_64).
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "ProcessResources.h"

namespace {

// The index the next TlsAlloc would answer: it climbs by one for every index
// leaked, since TlsAlloc answers the lowest free one.
DWORD NextTlsIndex() {
  DWORD index = TlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  return index;
}

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// One cycle: load, throw and catch inside the library, unload.
bool LoadThrowUnload(const fx::Fixture& f) {
  HMODULE module = LoadLibraryW(f.Path().c_str());
  if (!module) return false;
  auto gco = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  bool ok = false;
  if (gco) {
    IUnknown* factory = nullptr;
    ok = SUCCEEDED(gco(f.clsid, IID_IUnknown, reinterpret_cast<void**>(&factory)));
    if (factory) factory->Release();
  }
  FreeLibrary(module);
  return ok;
}

// Libraries that serve their class and count what they do; each thread of the
// concurrent case cycles its own, so every cycle is a real load and unload.
const fx::Fixture* const kLibraries[] = {&fx::fx_counted, &fx::fx_nounload, &fx::fx_notlb, &fx::fx_doomed};

class DllEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fx::Fixture* f : kLibraries) {
      f->Reset();
      f->Set(L"THROW", L"1");
      ASSERT_FALSE(f->Loaded());
    }
  }
  void TearDown() override {
    for (const fx::Fixture* f : kLibraries) f->Reset();
  }
};

TEST_F(DllEntryTest, LoadCyclesGiveBackTheirTlsIndexesAndExceptionPool) {
  const fx::Fixture& f = fx::fx_counted;
  // Warm up: the first cycle may take process-wide indexes (the C runtime's).
  ASSERT_TRUE(LoadThrowUnload(f));
  const DWORD before = NextTlsIndex();
  ASSERT_NE(before, TLS_OUT_OF_INDEXES);
  const std::size_t memoryBefore = oxtest::CommittedPrivateBytes();
  ASSERT_GT(memoryBefore, 0u) << "committed private memory must be measurable";

  constexpr int kCycles = 300;
  for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(LoadThrowUnload(f)) << "cycle " << i;

  EXPECT_EQ(f.Count(L"Attached"), kCycles + 1);
  EXPECT_EQ(f.Count(L"Caught"), kCycles + 1) << "the library must really throw in every cycle";
  // A leak would move the next index by one per cycle.
  EXPECT_LE(NextTlsIndex(), before + 4) << "TLS indexes leaked by " << kCycles << " load cycles";
  // What stays is winpthread's thread record, about 1 KB a cycle; the pool
  // alone would leave 19 KB or more.
  const std::size_t memoryAfter = oxtest::CommittedPrivateBytes();
  const std::size_t grown = memoryAfter > memoryBefore ? memoryAfter - memoryBefore : 0;
  EXPECT_LE(grown, kCycles * std::size_t{6} * 1024) << grown / kCycles << " bytes a load cycle stayed";
}

TEST_F(DllEntryTest, ConcurrentLoadCyclesGiveBackTheirTlsIndexes) {
  for (const fx::Fixture* f : kLibraries) ASSERT_TRUE(LoadThrowUnload(*f));
  const DWORD before = NextTlsIndex();

  constexpr int kCycles = 100;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (const fx::Fixture* f : kLibraries)
    threads.emplace_back([&failures, f] {
      for (int i = 0; i < kCycles; ++i)
        if (!LoadThrowUnload(*f)) ++failures;
    });
  for (auto& t : threads) t.join();

  EXPECT_EQ(failures.load(), 0);
  for (const fx::Fixture* f : kLibraries) {
    EXPECT_EQ(f->Count(L"Attached"), kCycles + 1) << f->name;
    EXPECT_EQ(f->Count(L"Caught"), kCycles + 1) << f->name;
    EXPECT_FALSE(f->Loaded()) << f->name;
  }
  EXPECT_LE(NextTlsIndex(), before + 4) << "TLS indexes leaked by concurrent load cycles";
}

}  // namespace
