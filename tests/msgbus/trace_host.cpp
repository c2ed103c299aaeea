// trace_host: publishes a fixed script of messages on a bus of its own with
// the "msgbus" logger as "log.property" beside it configures it, then prints
// what the test needs to rebuild the expected lines:
//   sender=<pointer>  param=<pointer>  xml=<ToXmlString of the parameter>
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "BusTestSupport.h"
#include "base/LogBinding.h"
#include "msgbus/MsgTrace.h"
#include "tasks/TaskExports.h"
#include "tasks/TaskRegistry.h"

namespace tracehost {

// A handler object another compiler might have made: a hand-laid vtable
// whose slot before the first function holds no type information of ours.
struct Foreign {
  const void* const* vtable;
  LONG refs;
};
HRESULT STDMETHODCALLTYPE ForeignQueryInterface(Foreign* self, REFIID iid, void** ppv) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMsgHandler) || IsEqualIID(iid, IID_ISupportWeakRef)) {
    *ppv = self;
    ++self->refs;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE ForeignAddRef(Foreign* self) { return static_cast<ULONG>(++self->refs); }
ULONG STDMETHODCALLTYPE ForeignRelease(Foreign* self) { return static_cast<ULONG>(--self->refs); }
IWeakRef* g_foreignWeak = nullptr;
HRESULT STDMETHODCALLTYPE ForeignGetWeakRef(Foreign*, IWeakRef** pp) {
  g_foreignWeak->AddRef();
  *pp = g_foreignWeak;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE ForeignOnMsg(Foreign*, BSTR, BSTR, IUnknown*, IUnknown*, VARIANT_BOOL*) { return S_OK; }

// Forwards GetStrongRef to the foreign object while it is "alive".
class ForeignWeakRef : public comkit::ObjectBase, public IWeakRef {
 public:
  COMKIT_INTERFACES(ForeignWeakRef)
    COMKIT_INTERFACE(IWeakRef)
  COMKIT_END_INTERFACES()
  virtual ~ForeignWeakRef() = default;
  STDMETHODIMP Initialize(ISupportWeakRef*, LONG**) override { return E_NOTIMPL; }
  STDMETHODIMP GetStrongRef(REFIID iid, void** ppv) override {
    return ForeignQueryInterface(target, iid, ppv);
  }
  Foreign* target = nullptr;
};

class Filter : public oxcore::MsgHandlerBase {
 public:
  explicit Filter(bool stops) : stops_(stops) {}
  STDMETHODIMP OnMsg(BSTR, BSTR, IUnknown*, IUnknown*, VARIANT_BOOL* Filtered) override {
    if (stops_) *Filtered = VARIANT_TRUE;
    return S_OK;
  }
  bool stops_;
};

class Receiver : public oxcore::MsgHandlerBase {
 public:
  STDMETHODIMP OnMsg(BSTR, BSTR, IUnknown*, IUnknown*, VARIANT_BOOL*) override { return S_OK; }
};

// Each reading advances 10001 ms once armed: every call then "times out".
std::atomic<DWORD> g_now{5000};
std::atomic<DWORD> g_step{0};
DWORD WINAPI SteppingClock() { return g_now.fetch_add(g_step.load()); }

HWND g_window = nullptr;
HANDLE g_windowMade = nullptr;

DWORD WINAPI UiThread(void*) {
  g_window = create_main_thread_window();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(g_windowMade);
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

}  // namespace tracehost

using namespace tracehost;

int wmain() {
  oxlog::CreateLoggers();
  oxcore::SetTraceTickSource(&SteppingClock);
  auto bus = bustest::NewBus();
  IOxCore* core = bustest::Core();
  if (!bus || !core) return 2;
  // XParam objects need the core's XParam binding.
  if (FAILED(core->Init(nullptr))) return 3;

  comkit::ComPtr<Filter> pass, stop;
  comkit::ComPtr<Receiver> receiver;
  oxcore::CreateMsgHandler(core, &pass, false);
  oxcore::CreateMsgHandler(core, &stop, true);
  oxcore::CreateMsgHandler(core, &receiver);

  comkit::ComPtr<IXParam> param;
  core->OxCreateXParam(param.Receive());
  bustest::Bstr name(L"name"), value(L"de-DE");
  param->put_Bstr(name, value);
  auto sender = bustest::NewSender();
  IUnknown* senderUnk = static_cast<IMsgSenderNotify*>(sender.Get());

  bustest::Bstr a(L"ox.a"), prefix(L"ox."), b(L"ox.b"), none(L"none"), posted(L"ox.posted");
  bus->RegFilter(a, pass.Get(), VARIANT_FALSE, VARIANT_FALSE);
  bus->RegReceiver(prefix, receiver.Get(), VARIANT_FALSE, VARIANT_FALSE);
  bus->RegFilter(b, stop.Get(), VARIANT_FALSE, VARIANT_FALSE);
  bus->RegReceiver(b, receiver.Get(), VARIANT_FALSE, VARIANT_FALSE);

  // 100001: filter passes, prefix receiver; XML detail and both pointers.
  bus->SendMsg(a, param.Get(), senderUnk);
  // 100002: no handler, no parameter.
  bus->SendMsg(none, nullptr, nullptr);
  // 100003: stopped by the filter; the receivers stay silent.
  bus->SendMsg(b, nullptr, senderUnk);
  // 100004: posted, dispatched on the queue thread.
  bus->PostMsg(posted, nullptr, senderUnk, VARIANT_FALSE);
  bustest::WaitFor([&] {
    std::lock_guard<std::mutex> lock(sender->m);
    return sender->notices.size() == 3;
  });
  // 100005: every call "takes" 10001 ms.
  g_step = 10001;
  bus->SendMsg(a, nullptr, nullptr);
  // 100006: exactly 10000 ms is no time-out.
  g_step = 10000;
  bus->SendMsg(a, nullptr, nullptr);
  g_step = 0;

  // 100007: a handler object of another compiler.
  static const void* vtable[] = {nullptr,
                                 reinterpret_cast<const void*>(&ForeignQueryInterface),
                                 reinterpret_cast<const void*>(&ForeignAddRef),
                                 reinterpret_cast<const void*>(&ForeignRelease),
                                 reinterpret_cast<const void*>(&ForeignGetWeakRef),
                                 reinterpret_cast<const void*>(&ForeignOnMsg)};
  Foreign foreign{&vtable[1], 1};
  comkit::ComPtr<IWeakRef> weak;
  comkit::Object<ForeignWeakRef>::Create(nullptr, IID_IWeakRef, weak.ReceiveVoid());
  static_cast<ForeignWeakRef*>(weak.Get())->target = &foreign;
  g_foreignWeak = weak.Get();
  bustest::Bstr f(L"foreign");
  bus->RegReceiver(f, reinterpret_cast<IMsgHandler*>(&foreign), VARIANT_FALSE, VARIANT_FALSE);
  bus->SendMsg(f, nullptr, nullptr);
  bus->UnregHandler(f, reinterpret_cast<IMsgHandler*>(&foreign));

  // 100008 to 100012: user-interface delivery, synchronous and posted, from
  // this thread and from the queue thread.
  oxcore::TaskRegistry::Startup();
  g_windowMade = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ui = CreateThread(nullptr, 0, &UiThread, nullptr, 0, nullptr);
  if (!ui || WaitForSingleObject(g_windowMade, 10000) != WAIT_OBJECT_0 || !g_window) return 4;
  CloseHandle(ui);
  bustest::Bstr sync(L"ui.sync"), async(L"ui.async");
  bus->RegReceiver(sync, receiver.Get(), VARIANT_TRUE, VARIANT_TRUE);
  bus->RegReceiver(async, receiver.Get(), VARIANT_TRUE, VARIANT_FALSE);
  bus->SendMsg(sync, nullptr, nullptr);
  bus->SendMsg(async, nullptr, nullptr);
  bus->PostMsg(sync, nullptr, senderUnk, VARIANT_FALSE);
  bustest::WaitFor([&] {
    std::lock_guard<std::mutex> lock(sender->m);
    return sender->notices.size() == 4;
  });
  // 100011 and 100012: a slow synchronous UI call is a time-out; a posted
  // one never is, however long the posting took.
  g_step = 10001;
  bus->SendMsg(sync, nullptr, nullptr);
  bus->SendMsg(async, nullptr, nullptr);
  g_step = 0;
  // An INFO line: shows the log file was written whatever the trace level.
  oxlog::Write(oxlog::MsgBusLogger(), 2, L"trace host: script done");

  BSTR xml = nullptr;
  bustest::Bstr indent(L"\t"), crlf(L"\r\n");
  param->ToXmlString(indent, crlf, &xml);
  std::printf("hwnd=%llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(g_window)));
  std::printf("sender=%llx\nparam=%llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(senderUnk)),
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(static_cast<IUnknown*>(param.Get()))));
  // The XML as UTF-16 code units in hex, so nothing is lost on the way.
  std::printf("xml=");
  for (UINT i = 0; xml && i < SysStringLen(xml); ++i) std::printf("%04x", static_cast<unsigned>(xml[i]));
  std::printf("\n");
  std::fflush(stdout);
  SysFreeString(xml);
  return 0;
}
