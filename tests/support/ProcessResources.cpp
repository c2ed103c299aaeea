#include "ProcessResources.h"

#include <windows.h>

#include <set>
#include <vector>

namespace oxtest {
namespace {

// A run of unused values this long ends the probe: far more than any gap
// the tests leave between live handles.
constexpr ULONG_PTR kUnusedRunLimit = 4096;

BOOL CALLBACK CountIfOwn(HWND window, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId()) ++*reinterpret_cast<unsigned long*>(param);
  return TRUE;
}

}  // namespace

unsigned long OpenHandleCount() {
  unsigned long count = 0;
  ULONG_PTR unused = 0;
  for (ULONG_PTR value = 4; unused < kUnusedRunLimit; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      unused = 0;
    } else {
      ++unused;
    }
  }
  return count;
}

std::size_t CommittedPrivateBytes(bool withoutStacks) {
  // Allocations to leave out: each one holding a guard page, and under Wine
  // the one that begins right where such a stack ends (the thread's
  // kernel-side stack, 1 MB on x86_64, reported as an allocation of its own).
  std::set<const void*> stacks;
  MEMORY_BASIC_INFORMATION m;
  if (withoutStacks) {
    const void* stackBase = nullptr;
    const char* stackEnd = nullptr;
    for (const char* at = nullptr; VirtualQuery(at, &m, sizeof m) == sizeof m;) {
      const char* next = static_cast<const char*>(m.BaseAddress) + m.RegionSize;
      if (m.State == MEM_COMMIT && (m.Protect & PAGE_GUARD)) stacks.insert(stackBase = m.AllocationBase);
      if (m.AllocationBase == stackBase) {
        stackEnd = next;
      } else if (m.BaseAddress == stackEnd && m.State == MEM_COMMIT) {
        stacks.insert(m.AllocationBase);
        stackEnd = nullptr;
      }
      if (next <= at) break;
      at = next;
    }
  }
  std::size_t total = 0;
  for (const char* at = nullptr; VirtualQuery(at, &m, sizeof m) == sizeof m;) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE && !stacks.count(m.AllocationBase)) total += m.RegionSize;
    const char* next = static_cast<const char*>(m.BaseAddress) + m.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return total;
}

bool SeesCommittedBlockOf(std::size_t bytes) {
  const std::size_t before = CommittedPrivateBytes();
  std::vector<char> block(bytes, 1);
  // The block escapes, so that it is made and written.
  __asm__ __volatile__("" : : "g"(block.data()) : "memory");
  return CommittedPrivateBytes() >= before + bytes;
}

unsigned long OwnWindowCount() {
  unsigned long count = 0;
  EnumWindows(CountIfOwn, reinterpret_cast<LPARAM>(&count));
  // Message-only windows are children of HWND_MESSAGE, which EnumWindows
  // does not visit.
  for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w;
       w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr))
    CountIfOwn(w, reinterpret_cast<LPARAM>(&count));
  return count;
}

}  // namespace oxtest
