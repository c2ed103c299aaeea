// A re-entrant lock (a Win32 critical section) and its scope guard. Every
// lock of the runtime is one of these (bar the leaf lock of a node pool,
// base/PoolAllocator.h, under which nothing else runs), so a thread may
// re-enter code that already holds it (a creation calling back into its own table, a library's
// DllGetClassObject activating classes of the same library).
//
// Once-only set-up (a binding made on first use, a lock made lazily) is a
// function-local static throughout: the compiler makes its initialisation
// thread-safe, and threads arriving meanwhile wait instead of spinning.
#ifndef OXCORE_BASE_CRITICALSECTION_H
#define OXCORE_BASE_CRITICALSECTION_H

#include <windows.h>

#include <cstdint>

namespace oxcore {

// Deletes a critical section. One without debug information (DebugInfo
// null, or -1 as Windows marks it) that never had to wait has no wait object
// (LockSemaphore) either, and so owns nothing. Wine's DeleteCriticalSection
// closes that wait object even when there is none: a round trip to the Wine
// server, measured at 34 us, where the whole life of such a lock takes 16 ns
// without it. So such a lock is left as it is; any other is deleted.
inline void DeleteLock(CRITICAL_SECTION* cs) {
  const bool noDebugInfo =
      !cs->DebugInfo || cs->DebugInfo == reinterpret_cast<PRTL_CRITICAL_SECTION_DEBUG>(static_cast<intptr_t>(-1));
  if (noDebugInfo && !cs->LockSemaphore) return;
  DeleteCriticalSection(cs);
}

class CriticalSection {
 public:
  // No debug information, as recent Windows makes them by default anyway:
  // under Wine it is one more heap allocation per lock, and every library
  // record of the registry has a lock.
  CriticalSection() { InitializeCriticalSectionEx(&cs_, 0, CRITICAL_SECTION_NO_DEBUG_INFO); }
  ~CriticalSection() { DeleteLock(&cs_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter() { EnterCriticalSection(&cs_); }
  void Leave() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};

class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~CriticalSectionLock() { cs_.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& cs_;
};

}  // namespace oxcore

#endif  // OXCORE_BASE_CRITICALSECTION_H
