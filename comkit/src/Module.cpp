#include "comkit/Module.h"

namespace comkit {
namespace {

HMODULE g_module = nullptr;
LONG g_lockCount = 0;
CRITICAL_SECTION g_cs;
LONG g_csReady = 0;

// A DLL sets the lock up in DllMain (Attach); programs that link comkit
// without one (tests, EXEs) on first use. Once-only set-up is a
// function-local static: threads arriving meanwhile wait, none spins.
void EnsureLock() {
  if (InterlockedCompareExchange(&g_csReady, 0, 0) == 2) return;
  static const bool made = [] {
    InitializeCriticalSection(&g_cs);
    InterlockedExchange(&g_csReady, 2);
    return true;
  }();
  (void)made;
}

}  // namespace

bool Module::Attach(HINSTANCE instance) {
  g_module = instance;
  if (InterlockedCompareExchange(&g_csReady, 0, 0) == 2) return true;
  if (!InitializeCriticalSectionAndSpinCount(&g_cs, 0)) return false;
  InterlockedExchange(&g_csReady, 2);
  return true;
}

void Module::Detach() {
  if (InterlockedExchange(&g_csReady, 0) == 2) DeleteCriticalSection(&g_cs);
}

HMODULE Module::Handle() {
  if (g_module) return g_module;
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&g_module), &self);
  return self;
}

LONG Module::Lock() { return InterlockedIncrement(&g_lockCount); }
LONG Module::Unlock() { return InterlockedDecrement(&g_lockCount); }
LONG Module::LockCount() { return InterlockedCompareExchange(&g_lockCount, 0, 0); }

void Module::Enter() {
  EnsureLock();
  EnterCriticalSection(&g_cs);
}

void Module::Leave() { LeaveCriticalSection(&g_cs); }

}  // namespace comkit
