// IOxCore::Init and IOxCore::Uninit: bring the core's services up and down.
// Steps run in a fixed order; only a failed XParam binding stops Init.
#include "core/OxCore.h"

#include <oleauto.h>

#include <new>
#include <string>

#include "base/AppDirectory.h"
#include "base/XParamModule.h"
#include "comkit/ComPtr.h"
#include "comkit/Guard.h"
#include "config/ConfigueFileManager.h"
#include "core/RuntimeOptionsFile.h"
#include "core/StartupRegistry.h"
#include "i18n/I18N.h"
#include "instances/InstanceMapping.h"
#include "registry/ComRuntime.h"

namespace oxcore {

STDMETHODIMP COxCore::Init(BSTR PreLoadConfig) {
  if (initialised) return S_FALSE;

  // Everything after this reads or writes documents through xparam.dll.
  // Other cores may share the bindings; this core's holds are its own.
  if (!xparamHolds) xparamHolds.reset(new (std::nothrow) XParamHolds());
  if (!xparamHolds || !xparamHolds->Take()) return E_FAIL;

  // Made directly, not through the registry; without it the getter answers
  // that the service is absent.
  comkit::Object<CConfigueFileManager>::Create(nullptr, IID_IConfigueFileManager, configManager.ReceiveVoid());

  std::wstring appDirectory;
  HRESULT read = comkit::Guarded([&]() -> HRESULT {
    appDirectory = GetAppDirectory();
    // Options missing from the file keep the values of an earlier Init.
    if (!appDirectory.empty()) ReadRuntimeOptions(appDirectory + L"oxoptions.xml", &options);
    return S_OK;
  });
  if (FAILED(read)) appDirectory.clear();

  // Creates the component runtime when there is none. An empty or partial
  // registry is no reason to fail: activation then fails per class.
  LoadRuntimeRegistry(&comRuntime, options, appDirectory);

  if (!instances) instances.reset(new (std::nothrow) CInstanceMapping(static_cast<IOxCore*>(this)));

  // The bus is the MsgBus instance under the empty name, created through the
  // registry like any class. The bus of an earlier Init is let go for the
  // one this table holds (null when it cannot be had).
  comkit::ComPtr<IMsgBus> bus;
  OxGetInstance(const_cast<CLSID*>(&CLSID_MsgBus), nullptr, const_cast<IID*>(&IID_IMsgBus), bus.ReceiveVoid());
  msgBus.Swap(bus);

  // The service reads its locale catalogue now; without it strings are
  // simply not offered.
  comkit::Guarded([&]() -> HRESULT { return CreateI18N(static_cast<IOxCore*>(this), appDirectory, i18n.Receive()); });

  // The preload list is a file name relative to the application directory.
  if (comRuntime && SysStringLen(PreLoadConfig) != 0 && !appDirectory.empty()) {
    // On failure nothing is preloaded; classes still load on first use.
    comkit::Guarded([&]() -> HRESULT {
      comRuntime->PreloadLibraries(appDirectory + PreLoadConfig);
      return S_OK;
    });
  }

  initialised = true;
  return S_OK;
}

STDMETHODIMP COxCore::Uninit() {
  if (!initialised) return S_FALSE;

  // The service goes first; components that hold it keep it alive, cut off
  // from this core.
  DetachI18NCore(i18n.Get());
  i18n.Reset();

  // Named instances go while their libraries are still loaded. The member is
  // null before the table is deleted, so a final release calling back into
  // the core finds no table.
  instances.reset();
  // Libraries go as their DllCanUnloadNow allows.
  comRuntime.reset();
  configManager.Reset();

  // The document binding, then the primary one; another core still
  // initialised keeps both.
  xparamHolds.reset();

  initialised = false;
  return S_OK;
}

}  // namespace oxcore
