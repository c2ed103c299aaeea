/*
 * Makes the buses, handlers and senders of the bus tests. A recorder is tied to a weak reference,
 * taken either from one shared core or from this module's own class, and writes its calls to a log
 * that the test owns and must keep alive. Creation failures are added to the test's result without
 * ending it.
 */
#include "BusTestSupport.h"

#include <gtest/gtest.h>

#include "OwnCore.h"

namespace bustest {

// A failed start is kept as well: later calls get the same result without another try.
IOxCore* Core() {
  static IOxCore* core = [] {
    IOxCore* c = nullptr;
    HRESULT hr = oxtest::CreateOwnCore(&c);
    if (FAILED(hr) || !c) ADD_FAILURE() << "no core for weak references: 0x" << std::hex << hr;
    return c;  // kept for the whole run
  }();
  return core;
}

HRESULT NewWeakRef(WeakRefSource source, IWeakRef** weak) {
  if (source == WeakRefSource::kOwn) return oxcore::CWeakRef::Create(weak);
  IOxCore* core = Core();
  return core ? core->OxCreateWeakRef(weak) : E_FAIL;
}

comkit::ComPtr<IMsgBus> NewBus() {
  comkit::ComPtr<IMsgBus> bus;
  HRESULT hr = comkit::Object<oxcore::CMsgBus>::Create(nullptr, IID_IMsgBus, bus.ReceiveVoid());
  EXPECT_EQ(S_OK, hr);
  return bus;
}

oxcore::CMsgBus* Impl(IMsgBus* bus) { return static_cast<oxcore::CMsgBus*>(bus); }

STDMETHODIMP Recorder::OnMsg(BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter, IUnknown* Sender,
                             VARIANT_BOOL* Filtered) {
  lastThread = GetCurrentThreadId();
  lastParameter = Parameter;
  lastSender = Sender;
  seenResult = Filtered ? *Filtered : VARIANT_FALSE;
  log_->Add(name_ + L":" + (RegMsgId ? RegMsgId : L"") + L":" + (MsgId ? MsgId : L""));
  // The call is logged before the action runs, so messages sent by the action appear after it.
  if (action) action();
  if (writesResult && Filtered) *Filtered = filtered;
  return result;
}

comkit::ComPtr<Recorder> NewRecorder(const std::wstring& name, CallLog* log, WeakRefSource source) {
  comkit::ComPtr<Recorder> r;
  EXPECT_EQ(S_OK, CreateHandlerWith(source, &r, name, log));
  return r;
}

comkit::ComPtr<NotifySender> NewSender() {
  comkit::ComPtr<NotifySender> s;
  comkit::ComPtr<IMsgSenderNotify> itf;
  EXPECT_EQ(S_OK, comkit::Object<NotifySender>::Create(nullptr, IID_IMsgSenderNotify, itf.ReceiveVoid()));
  // The cast goes from the interface base to the whole object; Detach and Attach pass on the
  // single reference without counting.
  s.Attach(static_cast<NotifySender*>(itf.Detach()));
  return s;
}

bool WaitFor(const std::function<bool()>& pred, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!pred()) {
    // Unsigned subtraction stays right when the tick count wraps around.
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(1);
  }
  return true;
}

}  // namespace bustest
