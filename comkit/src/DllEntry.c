/* The entry point of a component library (link target comkit_dllentry): at
 * unload it gives back what the library's static C++ runtime would leak.
 *
 * TLS indexes. The static winpthread that libgcc and libstdc++ pull in takes
 * a TLS index the first time it needs its thread record (pthread_once,
 * pthread_self) and never frees it. An i686 library takes one at every load
 * (libgcc registers its unwind tables through pthread_once), an x86_64
 * library at its first C++ exception or call_once after a load. A process
 * has 1,088 indexes: after about a thousand load and unload cycles, which
 * freeunusedlibraries makes routine for a long-running client, the next load
 * aborts the process. The library's imports of TlsAlloc and TlsFree are
 * answered here (this object defines the import slots, so the linker takes
 * them instead of kernel32's), which keeps the indexes taken and not freed.
 *
 * The exception pool. libstdc++ allocates its emergency exception pool when
 * the library starts (19 KB on i686, 73 KB on x86_64, from the C runtime's
 * heap) and frees it only in __gnu_cxx::__freeres, which nothing calls. It is
 * referenced weakly: a library without libstdc++ does not get it.
 *
 * The entry point runs the C runtime's own entry and, once that has finished
 * unloading the library (user DllMain, static destructors, libgcc's unwind
 * tables), frees the pool and the indexes still held. Nothing of the library
 * runs after that.
 *
 * Limits: at most kHeld indexes are kept (a library taking more leaks the
 * rest, as without this file); nothing is freed when the process is ending.
 * The thread records winpthread made stay leaked (about 1-2 KB a load).
 */
#include <windows.h>

#ifdef _WIN64
#define COMKIT_IMPORT_SLOT(name, argBytes) "__imp_" #name
#define COMKIT_FREERES "_ZN9__gnu_cxx9__freeresEv"
#else
#define COMKIT_IMPORT_SLOT(name, argBytes) "__imp__" #name "@" #argBytes
#define COMKIT_FREERES "__ZN9__gnu_cxx9__freeresEv"
#endif

/* __gnu_cxx::__freeres(): frees libstdc++'s emergency exception pool. */
void comkit_freeres(void) __asm__(COMKIT_FREERES) __attribute__((weak));

enum { kHeld = 16 };

/* Index + 1 of each index held, 0 for a free slot. */
static volatile LONG g_held[kHeld];

typedef DWORD(WINAPI *TlsAllocFn)(void);
typedef BOOL(WINAPI *TlsFreeFn)(DWORD);

/* kernel32's own function: the import slots defined below are the library's,
 * so it cannot reach the real ones through its imports. */
static FARPROC Kernel32(const char* name) { return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name); }

static DWORD WINAPI HeldTlsAlloc(void) {
  TlsAllocFn alloc = (TlsAllocFn)(void (*)(void))Kernel32("TlsAlloc");
  DWORD index = alloc ? alloc() : TLS_OUT_OF_INDEXES;
  if (index == TLS_OUT_OF_INDEXES) return index;
  for (int i = 0; i < kHeld; ++i)
    if (InterlockedCompareExchange(&g_held[i], (LONG)index + 1, 0) == 0) break;
  return index;
}

static BOOL WINAPI HeldTlsFree(DWORD index) {
  for (int i = 0; i < kHeld; ++i)
    if (InterlockedCompareExchange(&g_held[i], 0, (LONG)index + 1) == (LONG)index + 1) break;
  TlsFreeFn release = (TlsFreeFn)(void (*)(void))Kernel32("TlsFree");
  if (!release) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return release(index);
}

/* The import slots every TlsAlloc / TlsFree call of the library goes through. */
TlsAllocFn comkit_imp_TlsAlloc __asm__(COMKIT_IMPORT_SLOT(TlsAlloc, 0)) = HeldTlsAlloc;
TlsFreeFn comkit_imp_TlsFree __asm__(COMKIT_IMPORT_SLOT(TlsFree, 4)) = HeldTlsFree;

static void FreeLeftovers(void) {
  if (comkit_freeres) comkit_freeres();
  TlsFreeFn release = (TlsFreeFn)(void (*)(void))Kernel32("TlsFree");
  for (int i = 0; i < kHeld; ++i) {
    LONG held = InterlockedExchange(&g_held[i], 0);
    if (held != 0 && release) release((DWORD)(held - 1));
  }
}

BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);

BOOL WINAPI ComkitDllEntry(HANDLE module, DWORD reason, LPVOID reserved) {
  BOOL result = DllMainCRTStartup(module, reason, reserved);
  /* Unloaded (FreeLibrary, or a refused attach): the runtime is done with
   * the pool and the indexes. At process exit they go with the process. */
  if ((reason == DLL_PROCESS_DETACH && reserved == NULL) || (reason == DLL_PROCESS_ATTACH && !result)) FreeLeftovers();
  return result;
}
