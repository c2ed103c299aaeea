// IOxCore::OxRunApplication: one successful run per core.
#include "core/Launcher.h"
#include "core/OxCore.h"

namespace oxcore {

STDMETHODIMP COxCore::OxRunApplication(BSTR AppPath) {
  if (applicationStarted) return S_FALSE;
  // The flag is this core's; the application comes from the process core's
  // table, as the launcher takes it.
  HRESULT hr = RunApplication(AppPath);
  if (SUCCEEDED(hr)) applicationStarted = true;
  return hr;
}

}  // namespace oxcore
