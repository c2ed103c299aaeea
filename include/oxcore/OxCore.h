// The process-wide core, for component authors and hosts.
//
// OxCore.dll exports GetOxCore, which hands out the single core object of
// the process. A component never links against OxCore.dll: the runtime that
// loaded the component is already in the process, and the helpers here find
// the export there at run time (as OxTasks.h does for the task exports), so
// one component binary serves whatever runtime build loads it.
//
//   #include <oxcore/OxCore.h>
//   comkit::ComPtr<IOxCore> core = oxcore::LoadedCore();
//   if (!core) return CO_E_NOTINITIALIZED;  // no runtime in this process
//   comkit::ComPtr<IMsgBus> bus;
//   HRESULT hr = core->OxGetMsgBus(bus.Receive());  // fails until the host's Init
//
// Ownership. Each call hands out a new reference: the caller releases it
// (ComPtr does). The core itself lives as long as OxCore.dll is loaded; a
// component keeps no reference past its own DllCanUnloadNow.
//
// The core's services belong to the host's Init ... Uninit: between them
// OxGetMsgBus, OxGetI18N and OxGetConfigueFileManager succeed; before Init
// (for instance while a tool creates an object outside a running host) they
// answer CO_E_NOTINITIALIZED or E_FAIL, and a component that needs them while
// it is made should let its creation fail with that result.
//
// Where each service is described: the interfaces and their methods in
// OxCoreLib.h (generated from share/oxcore/OxCoreLib.idl); bus handlers in
// oxcore/MsgHandler.h; tasks, work items and timers in oxcore/OxTasks.h;
// COM objects, class factories and the module in comkit/*.h.
#ifndef OXCORE_PUBLIC_OXCORE_H
#define OXCORE_PUBLIC_OXCORE_H

#include <windows.h>

#include "OxCoreLib.h"
#include "comkit/ComPtr.h"

namespace oxcore {

// The signature of OxCore.dll's export "GetOxCore": *ppCore receives the
// core with one reference for the caller. S_OK, or E_POINTER for a null
// ppCore.
using GetOxCore_fn = HRESULT(STDAPICALLTYPE*)(IOxCore** ppCore);

// The OxCore.dll loaded in this process, or null.
inline HMODULE RuntimeModule() { return GetModuleHandleW(L"OxCore.dll"); }

// The export of the loaded runtime, or null when no runtime is loaded.
inline GetOxCore_fn GetOxCoreExport() {
  HMODULE runtime = RuntimeModule();
  return runtime ? reinterpret_cast<GetOxCore_fn>(reinterpret_cast<void*>(GetProcAddress(runtime, "GetOxCore")))
                 : nullptr;
}

// Calls the loaded runtime's GetOxCore. CO_E_DLLNOTFOUND when no OxCore.dll
// is loaded in the process; otherwise the export's result. *ppCore is set to
// null first and, on success, owned by the caller.
inline HRESULT GetOxCore(IOxCore** ppCore) {
  if (!ppCore) return E_POINTER;
  *ppCore = nullptr;
  GetOxCore_fn get = GetOxCoreExport();
  return get ? get(ppCore) : CO_E_DLLNOTFOUND;
}

// The loaded runtime's core, or an empty pointer when none is loaded.
inline comkit::ComPtr<IOxCore> LoadedCore() {
  comkit::ComPtr<IOxCore> core;
  if (FAILED(GetOxCore(core.Receive()))) core.Reset();
  return core;
}

}  // namespace oxcore

#endif  // OXCORE_PUBLIC_OXCORE_H
