#include "core/Launcher.h"

#include <oleauto.h>
#include <shlwapi.h>

#include <cstdint>

#include "base/AppDirectory.h"
#include "base/DocumentIO.h"
#include "base/LogBinding.h"
#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"
#include "comkit/Guard.h"
#include "core/AppLaunchInfo.h"
#include "core/ProcessCore.h"
#include "registry/RegistryFiles.h"

namespace oxcore {

HRESULT RunApplication(BSTR AppPath) {
  AppLaunchInfo info;
  // A failed read, for want of memory too, leaves the fresh values.
  comkit::Guarded([&]() -> HRESULT { return ReadAppLaunchInfo(AppPath, &info) ? S_OK : S_FALSE; });

  // The process core, whichever core was called.
  comkit::ComPtr<IOxCore> core;
  HRESULT got = GetOxCore(core.Receive());
  if (FAILED(got)) return got;
  comkit::Bstr name(info.name);
  if (!name && !info.name.empty()) return E_OUTOFMEMORY;
  comkit::ComPtr<IApplication> app;
  HRESULT hr = core->OxGetInstance(&info.clsid, name, const_cast<IID*>(&IID_IApplication), app.ReceiveVoid());

  if (SUCCEEDED(hr) && app) {
    app->Run();  // its result does not count: the run happened
    return S_OK;
  }
  // A success without an object is no run: reported as a failure so the
  // core does not mark the application as started.
  if (SUCCEEDED(hr)) hr = E_NOINTERFACE;

  zorlog::Logger* log = oxlog::ComRegLogger();
  oxlog::Write(log, oxlog::kFailure, L"OxGetInstance IApplication failed: hr = %08X", static_cast<unsigned>(hr));
  std::wstring probe = ApplicationLibraryProbePath(AppPath);
  oxlog::Write(log, oxlog::kFailure, L"ZkApplication.dll is Exists: %d", PathFileExistsW(probe.c_str()) ? 1 : 0);
  HMODULE probed = LoadLibraryW(probe.c_str());
  // The handle's low 32 bits fill the 8-digit field (all of it on 32-bit).
  oxlog::Write(log, oxlog::kFailure, L"ZkApplication.dll is Loaded: %08X",
               static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(probed)));
  // The probe only reports: none of the library's entry points is called,
  // and it is left loaded rather than run its detach code here.

  // The next start scans the application directory afresh; this core keeps
  // the registry it has.
  DeleteRegistryFiles(GetAppDirectory());
  return hr;
}

}  // namespace oxcore
