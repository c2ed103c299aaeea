/*
 * Answers the i18n service's calls in process while keeping a record of them. SendMsg reads the
 * old and new locale from the message's parameter, asks the attached service for its current
 * locale, stores the three with the id, runs the test's callback and then returns the answer the
 * test has chosen. The fake core gets its XParam objects from the core that ProcessCore loads once
 * from OxCore.dll.
 */
#include "FakeCore.h"

#include <oleauto.h>

#include <gtest/gtest.h>

#include "I18NTestSupport.h"
#include "i18n/I18NReader.h"

namespace i18ntest {

STDMETHODIMP CRecordingBus::SendMsg(BSTR MsgId, IUnknown* Parameter, IUnknown*) {
  SentMessage m;
  m.id = MsgId ? MsgId : L"";
  comkit::ComPtr<IXParam> param;
  if (Parameter && SUCCEEDED(Parameter->QueryInterface(IID_IXParam, param.ReceiveVoid())) && param) {
    Bstr oldName(L"OldLocale"), newName(L"NewLocale"), oldValue, newValue;
    param->get_Bstr(oldName, oldValue.Receive());
    param->get_Bstr(newName, newValue.Receive());
    m.oldLocale = oldValue.Str();
    m.newLocale = newValue.Str();
  }
  if (service) {
    Bstr now;
    service->GetLocale(now.Receive());
    m.serviceLocale = now.Str();
  }
  {
    // The lock covers only the append. The callback below runs without it and so can call
    // Messages(), which takes the same non-recursive mutex, and finds this message already listed.
    std::lock_guard<std::mutex> hold(lock_);
    messages_.push_back(m);
  }
  if (during) during(m.id);
  // Only the "changing" message can be answered with a failure; any other id gets S_OK whatever
  // changingResult holds.
  return m.id == L"ox.i18n.locale.changing" ? changingResult : S_OK;
}

std::vector<SentMessage> CRecordingBus::Messages() {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

STDMETHODIMP CPickyReader::SetLocale(BSTR LocaleId) {
  std::wstring id = LocaleId ? LocaleId : L"";
  tried.push_back(id);
  if (!accepts_.count(id)) return E_FAIL;
  locale = id;
  return S_OK;
}

CFakeCore::CFakeCore()
    : instances([](CLSID* clsid, IUnknown* outer, IID* iid, void** ppv) -> HRESULT {
        // The instance table can make readers and nothing else, so a request for another class
        // fails here.
        if (!IsEqualCLSID(*clsid, CLSID_I18NReader)) return REGDB_E_CLASSNOTREG;
        return comkit::Object<oxcore::CI18NReader>::Create(outer, *iid, ppv);
      }) {}

STDMETHODIMP CFakeCore::OxGetMsgBus(IMsgBus** ppMsgBus) {
  if (!ppMsgBus) return E_POINTER;
  *ppMsgBus = nullptr;
  if (!bus) return CO_E_NOTINITIALIZED;
  bus.CopyTo(ppMsgBus);
  return S_OK;
}

STDMETHODIMP CFakeCore::OxCreateXParam(IXParam** ppXParam) {
  IOxCore* core = ProcessCore();
  HRESULT hr = core->OxCreateXParam(ppXParam);
  if (hr == CO_E_NOTINITIALIZED) {
    // A test core's Uninit released the process's XParam binding: bind again.
    core->Uninit();
    core->Init(nullptr);
    hr = core->OxCreateXParam(ppXParam);
  }
  return hr;
}

IOxCore* ProcessCore() {
  static IOxCore* core = [] {
    using GetOxCoreFn = HRESULT(STDAPICALLTYPE*)(IOxCore**);
    IOxCore* c = nullptr;
    HMODULE lib = LoadLibraryW(L"OxCore.dll");
    auto get = lib ? reinterpret_cast<GetOxCoreFn>(reinterpret_cast<void*>(GetProcAddress(lib, "GetOxCore"))) : nullptr;
    if (get && SUCCEEDED(get(&c)) && c) c->Init(nullptr);
    return c;
  }();
  return core;
}

}  // namespace i18ntest
