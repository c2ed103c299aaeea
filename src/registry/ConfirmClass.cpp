/*
 * Probes a library for a class factory under a structured-exception guard. ConfirmClass packs its
 * arguments into one ConfirmCall, because the guard passes a single context pointer; Confirm loads
 * the library if needed, asks for the factory and records the outcome. The caller keeps the module
 * handle between probes and ends with ReleaseConfirmModule.
 */
#include "registry/ConfirmClass.h"

#include <unknwn.h>

#include "base/SehGuard.h"

namespace oxcore {
namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

struct ConfirmCall {
  HMODULE* module;
  const std::wstring* path;
  const CLSID* clsid;
  ConfirmOutcome* outcome;
};

// Runs inside the guard; the handle is stored as soon as the load returns so
// that a library which faults later is still freed.
void Confirm(void* context) noexcept {
  auto* call = static_cast<ConfirmCall*>(context);
  ConfirmOutcome& outcome = *call->outcome;
  if (!*call->module) {
    *call->module = LoadLibraryW(call->path->c_str());
    if (!*call->module) {
      outcome.kind = ConfirmOutcome::kLoadFailed;
      // Read before another system call can overwrite the load's error code.
      outcome.error = GetLastError();
      return;
    }
  }
  auto getClassObject =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(*call->module, "DllGetClassObject")));
  if (!getClassObject) {
    outcome.kind = ConfirmOutcome::kNoEntryPoint;
    return;
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(*call->clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || !factory) {
    outcome.kind = ConfirmOutcome::kRefused;
    // Success without a factory is recorded as E_NOINTERFACE, so a kRefused result is always a
    // failure code.
    outcome.result = FAILED(hr) ? hr : E_NOINTERFACE;
    return;
  }
  factory->Release();
  outcome.kind = ConfirmOutcome::kServed;
}

void Free(void* context) noexcept { FreeLibrary(*static_cast<HMODULE*>(context)); }

}  // namespace

bool ConfirmClass(HMODULE* module, const std::wstring& path, REFCLSID clsid, ConfirmOutcome* outcome) {
  ConfirmOutcome local;
  if (!outcome) outcome = &local;
  *outcome = ConfirmOutcome();
  // A fresh outcome says kServed, which the early return for a null module must not report.
  outcome->kind = ConfirmOutcome::kLoadFailed;
  if (!module) return false;
  ConfirmCall call{module, &path, &clsid, outcome};
  DWORD code = 0;
  // A fault after the factory was obtained still counts as not served.
  if (!CallGuarded(&Confirm, &call, &code)) {
    outcome->kind = ConfirmOutcome::kException;
    outcome->error = code;
    return false;
  }
  return outcome->kind == ConfirmOutcome::kServed;
}

void ReleaseConfirmModule(HMODULE* module) {
  if (!module || !*module) return;
  // The caller's handle is nulled before the free, so a fault while unloading cannot leave it to
  // be freed twice.
  HMODULE handle = *module;
  *module = nullptr;
  CallGuarded(&Free, &handle);
}

}  // namespace oxcore
