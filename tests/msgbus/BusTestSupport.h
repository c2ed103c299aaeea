// Shared pieces of the bus tests: a bus of the test's own (the static
// library's CMsgBus), handlers that record their calls, senders that record
// their notifications, and BSTR helpers.
//
// The handlers' weak references come from OxCore.dll, which makes them
// another module's for the test's bus; built with OX_BUS_TEST_OWN_WEAKREFS
// they are the test's own, as OxCore.dll's bus sees those OxCore.dll made.
#ifndef OX_TESTS_MSGBUS_BUSTESTSUPPORT_H
#define OX_TESTS_MSGBUS_BUSTESTSUPPORT_H

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MsgSenderNotify.h"
#include "OxCoreLib.h"
#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"
#include "comkit/Object.h"
#include "comkit/WeakRefObject.h"
#include "msgbus/MsgBus.h"
#include "oxcore/MsgHandler.h"
#include "weakref/WeakRef.h"

namespace bustest {

// A BSTR owned by the test.
using Bstr = comkit::Bstr;

// The core whose OxCreateWeakRef the test handlers use (OxCore.dll beside
// the test, a core of the test's own).
IOxCore* Core();

// Where a handler's weak reference comes from.
enum class WeakRefSource {
  kCore,  // OxCore.dll's OxCreateWeakRef: another module's
  kOwn,   // this module's CWeakRef
};
#ifdef OX_BUS_TEST_OWN_WEAKREFS
constexpr WeakRefSource kDefaultWeakRefs = WeakRefSource::kOwn;
#else
constexpr WeakRefSource kDefaultWeakRefs = WeakRefSource::kCore;
#endif

// A new, uninitialised weak reference from source.
HRESULT NewWeakRef(WeakRefSource source, IWeakRef** weak);

// Creates a handler of class T (constructed with args) held through a weak
// reference from source; *out receives it with one reference.
template <class T, class... Args>
HRESULT CreateHandlerWith(WeakRefSource source, comkit::ComPtr<T>* out, Args&&... args) {
  out->Reset();
  comkit::ComPtr<IWeakRef> weak;
  HRESULT hr = NewWeakRef(source, weak.Receive());
  if (FAILED(hr)) return hr;
  IMsgHandler* handler = nullptr;
  hr = comkit::WeakRefObject<T>::CreateWithWeakRef(weak.Get(), IID_IMsgHandler, reinterpret_cast<void**>(&handler),
                                                   static_cast<Args&&>(args)...);
  if (FAILED(hr)) return hr;
  out->Attach(static_cast<T*>(handler));
  return S_OK;
}

template <class T, class... Args>
HRESULT CreateHandler(comkit::ComPtr<T>* out, Args&&... args) {
  return CreateHandlerWith(kDefaultWeakRefs, out, static_cast<Args&&>(args)...);
}

// A new bus, with one reference.
comkit::ComPtr<IMsgBus> NewBus();
oxcore::CMsgBus* Impl(IMsgBus* bus);

// Calls seen by handlers, in order, as "name:RegMsgId:MsgId".
class CallLog {
 public:
  void Add(std::wstring call) {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::wstring> Calls() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_);
    calls_.clear();
  }

 private:
  std::mutex m_;
  std::vector<std::wstring> calls_;
};

// A handler that logs each call, then runs its action, then writes
// `filtered` (unless it leaves the result alone) and returns `result`.
class Recorder : public oxcore::MsgHandlerBase {
 public:
  Recorder(std::wstring name, CallLog* log) : name_(std::move(name)), log_(log) {}

  STDMETHODIMP OnMsg(BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter, IUnknown* Sender,
                     VARIANT_BOOL* Filtered) override;

  std::wstring name_;
  CallLog* log_;
  std::function<void()> action;
  bool writesResult = false;
  VARIANT_BOOL filtered = VARIANT_FALSE;
  HRESULT result = S_OK;
  DWORD lastThread = 0;
  IUnknown* lastParameter = nullptr;  // as handed over, not counted
  IUnknown* lastSender = nullptr;
  VARIANT_BOOL seenResult = VARIANT_FALSE;  // *Filtered as the handler found it
};

comkit::ComPtr<Recorder> NewRecorder(const std::wstring& name, CallLog* log,
                                     WeakRefSource source = kDefaultWeakRefs);

// A sender that records its OnMsgDispatched calls.
class NotifySender : public comkit::ObjectBase, public IMsgSenderNotify {
 public:
  COMKIT_INTERFACES(NotifySender)
    COMKIT_INTERFACE(IMsgSenderNotify)
  COMKIT_END_INTERFACES()
  virtual ~NotifySender() = default;

  struct Notice {
    std::wstring id;
    IUnknown* parameter;
    LONG filters;
    LONG receivers;
    VARIANT_BOOL filtered;
    DWORD thread;
  };
  STDMETHODIMP OnMsgDispatched(BSTR MsgId, IUnknown* Parameter, LONG FilterCount, LONG ReceiverCount,
                               VARIANT_BOOL Filtered) override {
    std::lock_guard<std::mutex> lock(m);
    notices.push_back({MsgId ? MsgId : L"", Parameter, FilterCount, ReceiverCount, Filtered, GetCurrentThreadId()});
    return S_OK;
  }
  std::mutex m;
  std::vector<Notice> notices;
};

comkit::ComPtr<NotifySender> NewSender();

// Waits (pumping nothing) until pred holds or the time is up.
bool WaitFor(const std::function<bool()>& pred, DWORD timeoutMs = 10000);

}  // namespace bustest

#endif  // OX_TESTS_MSGBUS_BUSTESTSUPPORT_H
