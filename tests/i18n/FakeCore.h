// Stand-ins for the core and the message bus, so that the i18n service can
// be driven and watched in process: the core keeps its instance table (whose
// readers are made in process), hands out a recording bus or none, and takes
// XParam objects from OxCore.dll's process core.
#ifndef OX_TESTS_I18N_FAKECORE_H
#define OX_TESTS_I18N_FAKECORE_H

#include <windows.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "OxCoreLib.h"
#include "comkit/ComPtr.h"
#include "comkit/Dispatch.h"
#include "comkit/Object.h"
#include "instances/InstanceMapping.h"

namespace i18ntest {

struct SentMessage {
  std::wstring id, oldLocale, newLocale;
  std::wstring serviceLocale;  // the service's GetLocale while the message went out
};

class CRecordingBus : public comkit::ObjectBase, public comkit::DispatchImpl<IMsgBus, &LIBID_OxCoreLib> {
 public:
  COMKIT_INTERFACES(CRecordingBus)
    COMKIT_INTERFACE(IMsgBus)
    COMKIT_INTERFACE_AS(&IID_IDispatch, IMsgBus)
  COMKIT_END_INTERFACES()
  virtual ~CRecordingBus() = default;

  STDMETHODIMP SendMsg(BSTR MsgId, IUnknown* Parameter, IUnknown* Sender) override;
  STDMETHODIMP PostMsg(BSTR, IUnknown*, IUnknown*, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP RegReceiver(BSTR, IMsgHandler*, VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP RegTopReceiver(BSTR, IMsgHandler*, VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP RegFilter(BSTR, IMsgHandler*, VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP RegTopFilter(BSTR, IMsgHandler*, VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP UnregHandler(BSTR, IMsgHandler*) override { return E_NOTIMPL; }
  STDMETHODIMP SetHandlerEnabled(BSTR, IMsgHandler*, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetHandlerEnabled(BSTR, IMsgHandler*, VARIANT_BOOL*) override { return E_NOTIMPL; }

  std::vector<SentMessage> Messages();
  // Answer of SendMsg for "ox.i18n.locale.changing".
  HRESULT changingResult = S_OK;
  // Asked for its locale while each message goes out (not counted).
  II18N* service = nullptr;
  // Runs inside each SendMsg.
  std::function<void(const std::wstring&)> during;

 private:
  std::mutex lock_;
  std::vector<SentMessage> messages_;
};

// A reader that takes only the locales it is told to, and counts calls.
class CPickyReader : public comkit::ObjectBase, public comkit::DispatchImpl<II18NReader, &LIBID_OxCoreLib> {
 public:
  COMKIT_INTERFACES(CPickyReader)
    COMKIT_INTERFACE(II18NReader)
    COMKIT_INTERFACE_AS(&IID_IDispatch, II18NReader)
  COMKIT_END_INTERFACES()
  explicit CPickyReader(std::set<std::wstring> accepts) : accepts_(std::move(accepts)) {}
  virtual ~CPickyReader() = default;

  STDMETHODIMP Initialize(BSTR) override { return S_OK; }
  STDMETHODIMP SetLocale(BSTR LocaleId) override;
  STDMETHODIMP get_String(BSTR, BSTR*) override { return E_NOTIMPL; }

  std::vector<std::wstring> tried;
  std::wstring locale;

 private:
  std::set<std::wstring> accepts_;
};

class CFakeCore : public comkit::ObjectBase, public comkit::DispatchImpl<IOxCore, &LIBID_OxCoreLib> {
 public:
  COMKIT_INTERFACES(CFakeCore)
    COMKIT_INTERFACE(IOxCore)
    COMKIT_INTERFACE_AS(&IID_IDispatch, IOxCore)
  COMKIT_END_INTERFACES()
  CFakeCore();
  virtual ~CFakeCore() = default;

  STDMETHODIMP OxGetVersion(USHORT*, USHORT*, ULONG*, BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP OxCreateInstance(CLSID*, IUnknown*, IID*, void**) override { return E_NOTIMPL; }
  STDMETHODIMP OxGetClassObject(CLSID*, IID*, void**) override { return E_NOTIMPL; }
  STDMETHODIMP OxGetInstance(CLSID* clsid, BSTR InstanceName, IID* iid, void** ppvObject) override {
    return instances.OxGetInstance(clsid, InstanceName, iid, ppvObject);
  }
  STDMETHODIMP OxSetInstance(CLSID* clsid, BSTR InstanceName, IUnknown* pUnk) override {
    return instances.OxSetInstance(clsid, InstanceName, pUnk);
  }
  STDMETHODIMP OxHasInstance(CLSID* clsid, BSTR InstanceName, VARIANT_BOOL* Result) override {
    return instances.OxHasInstance(clsid, InstanceName, Result);
  }
  STDMETHODIMP OxGetAllInstanceNames(CLSID* clsid, BSTR* names) override {
    return instances.OxGetAllInstanceNames(clsid, names);
  }
  STDMETHODIMP OxGetAllInstances(CLSID* clsid, SAFEARRAY** all) override {
    if (FAILED(allInstancesResult)) return allInstancesResult;
    return instances.OxGetAllInstances(clsid, all);
  }
  STDMETHODIMP OxDropInstance(CLSID* clsid, BSTR InstanceName) override {
    return instances.OxDropInstance(clsid, InstanceName);
  }
  STDMETHODIMP OxFreeUnusedLibraries() override { return E_NOTIMPL; }
  STDMETHODIMP OxGetMsgBus(IMsgBus** ppMsgBus) override;
  STDMETHODIMP OxRunApplication(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP OxMakeDefaultRegFile(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP Init(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP Uninit() override { return E_NOTIMPL; }
  STDMETHODIMP OxCreateWeakRef(IWeakRef**) override { return E_NOTIMPL; }
  STDMETHODIMP OxCreateXParam(IXParam** ppXParam) override;
  STDMETHODIMP OxGetI18N(II18N**) override { return E_NOTIMPL; }
  STDMETHODIMP OxGetConfigueFileManager(IConfigueFileManager**) override { return E_NOTIMPL; }
  STDMETHODIMP PerfLog(BSTR, BSTR, BSTR, BSTR, BSTR, int) override { return S_OK; }

  oxcore::CInstanceMapping instances;
  comkit::ComPtr<IMsgBus> bus;  // null: OxGetMsgBus fails
  HRESULT allInstancesResult = S_OK;
};

// OxCore.dll's process core, initialised once (it binds the XParam objects).
IOxCore* ProcessCore();

}  // namespace i18ntest

#endif  // OX_TESTS_I18N_FAKECORE_H
