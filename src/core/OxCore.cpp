#include "core/OxCore.h"

#include <oleauto.h>

#include "base/XParamModule.h"
#include "i18n/I18N.h"
#include "instances/InstanceMapping.h"
#include "registry/ComRuntime.h"

namespace oxcore {
namespace {

// Hands out a held service: E_POINTER, E_INVALIDARG for a filled slot,
// CO_E_NOTINITIALIZED while the service is absent.
template <class T>
HRESULT HandOut(const comkit::ComPtr<T>& member, T** slot) {
  if (!slot) return E_POINTER;
  if (*slot) return E_INVALIDARG;
  if (!member) return CO_E_NOTINITIALIZED;
  member.CopyTo(slot);
  return S_OK;
}

}  // namespace

COxCore::COxCore() = default;

// Services go in the reverse order of their making, each member null before
// its object is released or deleted, so that a final release calling back
// into the core finds the service gone rather than half destroyed.
COxCore::~COxCore() {
  configManager.Reset();
  // A service still held elsewhere is cut off from this core.
  DetachI18NCore(i18n.Get());
  i18n.Reset();
  msgBus.Reset();
  instances.reset();
  comRuntime.reset();
}

STDMETHODIMP COxCore::OxGetVersion(USHORT* Major, USHORT* Minor, ULONG* BuildNum, BSTR* VersionString) {
  if (!Major || !Minor || !BuildNum || !VersionString) return E_POINTER;
  BSTR text = SysAllocString(L"1.1.20070626");
  if (!text) return E_OUTOFMEMORY;
  *Major = 1;
  *Minor = 1;
  *BuildNum = 20070626;
  *VersionString = text;
  return S_OK;
}

STDMETHODIMP COxCore::OxGetMsgBus(IMsgBus** ppMsgBus) {
  if (!ppMsgBus) return E_POINTER;
  // The slot's previous content is not examined.
  msgBus.CopyTo(ppMsgBus);
  return msgBus ? S_OK : CO_E_NOTINITIALIZED;
}

STDMETHODIMP COxCore::OxGetI18N(II18N** ppI18N) { return HandOut(i18n, ppI18N); }

STDMETHODIMP COxCore::OxGetConfigueFileManager(IConfigueFileManager** ppIConfigueFileManager) {
  return HandOut(configManager, ppIConfigueFileManager);
}

STDMETHODIMP COxCore::PerfLog(BSTR, BSTR, BSTR, BSTR, BSTR, int) { return S_OK; }

}  // namespace oxcore
