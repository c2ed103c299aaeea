/*
 * Finds the class name of an object through its run-time type information. HandlerClassName checks
 * the pointer and runs ReadMangledName through CallGuarded; that function goes from the vtable to
 * the type_info to the name and copies it into the Probe. The copy is then demangled and widened,
 * and a failed step yields the fixed placeholder name instead.
 */
#include "msgbus/HandlerName.h"

#include <windows.h>

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "base/SehGuard.h"

namespace oxcore {

const wchar_t kUnknownHandlerName[] = L"<unknown handler>";

namespace {

constexpr size_t kMaxName = 1024;

// VirtualQuery describes one run of pages with equal attributes, so a range that crosses into
// another region is checked region by region. A range that wraps around the address space is
// refused.
bool Readable(const void* p, size_t size) {
  if (!p) return false;
  auto at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t end = at + size;
  if (end < at) return false;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof(info)) != sizeof(info)) return false;
    if (info.State != MEM_COMMIT) return false;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (!(info.Protect & readable) || (info.Protect & PAGE_GUARD)) return false;
    at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  }
  return true;
}

bool InModule(const void* p) {
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(p), &module) &&
         module;
}

// Carries input and result through the one context pointer; found turns true only once a non-empty
// name and its NUL are copied.
struct Probe {
  const void* object;
  char name[kMaxName];
  bool found;
};

// Reads the mangled name through the object's vtable: slot -1 holds the
// type information of the most-derived class (null without it).
void ReadMangledName(void* context) {
  Probe* probe = static_cast<Probe*>(context);
  const void* const* vtable = *static_cast<const void* const* const*>(probe->object);
  if (!Readable(vtable - 1, sizeof(void*))) return;
  const std::type_info* info = static_cast<const std::type_info*>(vtable[-1]);
  if (!info || !Readable(info, sizeof(void*) * 2) || !InModule(info)) return;
  // A GCC type_info starts with its own vtable pointer, then its name.
  const void* infoVtable = *reinterpret_cast<const void* const*>(info);
  const char* name = *reinterpret_cast<const char* const*>(reinterpret_cast<const char*>(info) + sizeof(void*));
  if (!InModule(infoVtable) || !name || !InModule(name)) return;
  // GCC marks some type names with a leading '*', which is not part of the mangled name and would
  // make demangling fail.
  if (*name == '*') ++name;
  for (size_t i = 0; i < kMaxName; ++i) {
    // The length is unknown until the NUL is met, so each byte is checked before it is read.
    if (!Readable(name + i, 1)) return;
    const char c = name[i];
    probe->name[i] = c;
    if (c == '\0') {
      probe->found = i > 0;
      return;
    }
    if (c < 0x20 || c > 0x7e) return;
  }
}

}  // namespace

std::wstring HandlerClassName(const void* object) {
  if (!object || !Readable(object, sizeof(void*))) return kUnknownHandlerName;
  Probe probe{object, {}, false};
  if (!CallGuarded(&ReadMangledName, &probe) || !probe.found) return kUnknownHandlerName;

  int status = 0;
  char* demangled = abi::__cxa_demangle(probe.name, nullptr, nullptr, &status);
  if (status != 0 || !demangled) {
    std::free(demangled);
    return kUnknownHandlerName;
  }
  std::wstring wide;
  int n = MultiByteToWideChar(CP_ACP, 0, demangled, -1, nullptr, 0);
  // The count includes the NUL, so 0 is a failure and 1 an empty text; "Foo" gives 4 and is cut
  // back to 3.
  if (n > 1) {
    wide.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, demangled, -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
  }
  std::free(demangled);
  return wide.empty() ? std::wstring(kUnknownHandlerName) : wide;
}

}  // namespace oxcore
