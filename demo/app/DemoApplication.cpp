// The demo application: Run walks through what the runtime offers a
// component and prints it on the host's console, then opens the demo's
// window on the host's user-interface thread (DemoWindow) and returns when
// it has closed. Without a display it stays a console program. With
// --scripted (after "--" on the host's command line, see DemoOptions.h) it
// drives a short session through the window by itself.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "Console.h"
#include "DemoApp.h"
#include "DemoOptions.h"
#include "DemoWindow.h"
#include "MsgSenderNotify.h"
#include "OxCoreLib.h"
#include "ScriptedSession.h"
#include "comkit/Bstr.h"
#include "comkit/ClassFactory.h"
#include "comkit/ComPtr.h"
#include "comkit/Module.h"
#include "comkit/Object.h"
#include "oxcore/MsgHandler.h"
#include "oxcore/OxTasks.h"

namespace {

using GetOxCoreFn = HRESULT(STDAPICALLTYPE*)(IOxCore**);

// A service the runtime may not offer yet is reported, not treated as an error.
void Report(const char* what, HRESULT hr) {
  if (SUCCEEDED(hr)) std::printf("  %-22s available\n", what);
  else std::printf("  %-22s not available (hr = 0x%08lX)\n", what, static_cast<unsigned long>(hr));
}

std::wstring Names(IOxCore* core, const CLSID& clsid) {
  BSTR text = nullptr;
  if (core->OxGetAllInstanceNames(const_cast<CLSID*>(&clsid), &text) != S_OK || !text) return L"(none)";
  std::wstring list;
  for (UINT i = 0, n = SysStringLen(text); i < n; ++i) {
    if (text[i] == L'\n') list += (i + 1 < n) ? L"\", \"" : L"\"";
    else list += text[i];
  }
  SysFreeString(text);
  return L"\"" + list;
}

std::wstring AppDirectory() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

using Bstr = comkit::Bstr;

std::wstring Field(IXParam* document, const wchar_t* name) {
  Bstr field(name), value;
  if (FAILED(document->get_Bstr(field, value.Receive()))) return std::wstring();
  return value.Str();
}

// The demo's own configuration file ("demo.xml" beside the host), read
// through the shared manager, names a global key/value file and a key in it.
void ShowConfiguration(IConfigueFileManager* config) {
  const std::wstring dir = AppDirectory();
  comkit::ComPtr<IUnknown> document;
  HRESULT hr = config->GetFileInfoByFileName(Bstr(dir + L"demo.xml"), VARIANT_TRUE, document.Receive());
  comkit::ComPtr<IXParam> settings;
  if (SUCCEEDED(hr)) hr = document.As(&settings);
  if (FAILED(hr)) {
    Report("demo.xml", hr);
    return;
  }
  std::printf("  configuration greeting %ls\n", Field(settings.Get(), L"greeting").c_str());

  const std::wstring globals = Field(settings.Get(), L"globals");
  const std::wstring key = Field(settings.Get(), L"key");
  hr = config->InitGlobalFileInfo(Bstr(dir + globals));
  if (FAILED(hr)) {
    Report("global values", hr);
    return;
  }
  Bstr value;
  config->GetValueFromGlobalFileInfo(Bstr(key), value.Receive());
  std::printf("  global value           %ls = %ls\n", key.c_str(), value.Str().c_str());
}

namespace tasks = oxcore::tasks;

constexpr DWORD kTaskWait = 5000;  // ms

// A handle closed by its holder.
struct HandleClose {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleClose>;

// The three kinds of task: one sent to the main GUI window (run there by the
// host's user-interface thread), a work item on the system pool, and a
// periodic timer kept for three runs.
void RunTasks() {
  const DWORD runThread = GetCurrentThreadId();
  HWND gui = tasks::gui_hwnd();
  DWORD guiRanOn = 0;
  if (gui && tasks::queue_gui_task(0, [&guiRanOn] { guiRanOn = GetCurrentThreadId(); }, gui, true) &&
      guiRanOn == GetWindowThreadProcessId(gui, nullptr)) {
    std::printf("  GUI task               ran on the main GUI thread (%s)\n",
                guiRanOn == runThread ? "the application's thread" : "the host's user-interface thread");
  } else {
    std::printf("  GUI task               did not run (no main GUI window)\n");
  }

  // The runtime destroys a task's last copy on one of its threads, which may
  // still be returning through this library's code after the copy said it
  // is gone: once it has handed out tasks, this library stays loaded for the
  // rest of the process (DllCanUnloadNow answers S_FALSE).
  comkit::Module::Lock();

  // Shared with the tasks, which may outlive a wait that timed out. Run
  // waits until the runtime has destroyed their last copy.
  OwnedHandle allGone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  struct Shared {
    explicit Shared(HANDLE gone) : gone(gone) {}
    ~Shared() { SetEvent(gone); }
    OwnedHandle workDone{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OwnedHandle timerDone{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<DWORD> workThread{0};
    std::atomic<int> timerRuns{0};
    HANDLE gone;
  };
  auto shared = std::make_shared<Shared>(allGone.get());
  bool queued = tasks::queue_work_task(
      [shared] {
        shared->workThread = GetCurrentThreadId();
        SetEvent(shared->workDone.get());
      },
      false, false);
  if (queued && WaitForSingleObject(shared->workDone.get(), kTaskWait) == WAIT_OBJECT_0) {
    std::printf("  work item              ran on a pool thread (%s)\n",
                shared->workThread == runThread ? "the application's thread" : "not the application's thread");
  } else {
    std::printf("  work item              did not run\n");
  }

  tasks::Token token = tasks::queue_timerex_task(
      [shared] {
        if (++shared->timerRuns == 3) SetEvent(shared->timerDone.get());
      },
      20, false);
  if (token && WaitForSingleObject(shared->timerDone.get(), kTaskWait) == WAIT_OBJECT_0) {
    token.reset();  // releasing the token stops the timer at its next firing
    std::printf("  periodic timer         ran 3 times every 20 ms, then stopped\n");
  } else {
    std::printf("  periodic timer         did not run\n");
  }
  shared.reset();
  if (WaitForSingleObject(allGone.get(), kTaskWait) != WAIT_OBJECT_0) {
    allGone.release();  // a task copy still needs it; left to the process
  }
}

std::string Utf8(BSTR text) { return demo::Utf8(text, SysStringLen(text)); }

// Switches the application's locale and prints a few of its strings: the
// French locale inherits the English one, so its untranslated string comes
// from English.
void ShowStrings(II18N* i18n, II18NReader* reader, const wchar_t* locale) {
  BSTR id = SysAllocString(locale);
  HRESULT hr = i18n->SetLocale(id);
  SysFreeString(id);
  BSTR current = nullptr;
  i18n->GetLocale(&current);
  std::printf("  locale %-15s (SetLocale hr = 0x%08lX)\n", Utf8(current).c_str(), static_cast<unsigned long>(hr));
  SysFreeString(current);
  for (const wchar_t* stringId : {L"demo.greeting", L"demo.switch", L"demo.untranslated", L"demo.missing"}) {
    BSTR key = SysAllocString(stringId);
    BSTR text = nullptr;
    hr = reader->get_String(key, &text);
    std::printf("    %-20s %s%s\n", Utf8(key).c_str(), Utf8(text).c_str(), hr == S_FALSE ? "  (no text: the id)" : "");
    SysFreeString(text);
    SysFreeString(key);
  }
}

void ShowI18N(II18N* i18n) {
  BSTR all = nullptr;
  if (SUCCEEDED(i18n->GetAllLocale(&all))) {
    std::string list = Utf8(all);
    for (char& c : list)
      if (c == '\n') c = ' ';
    std::printf("  locales                %s\n", list.c_str());
    SysFreeString(all);
  }
  comkit::ComPtr<II18NReader> reader;
  BSTR app = SysAllocString(L"app");
  HRESULT hr = i18n->GetReader(app, reader.Receive());
  SysFreeString(app);
  if (FAILED(hr) || !reader) {
    Report("string reader", hr);
    return;
  }
  ShowStrings(i18n, reader.Get(), L"en");
  ShowStrings(i18n, reader.Get(), L"fr");
  ShowStrings(i18n, reader.Get(), L"en");
}

// The demo's window, open until it is closed: by the user, or by the
// scripted session.
void RunWindow(IOxCore* core) {
  const demo::Options options = demo::ReadOptions();
  for (const std::wstring& unknown : options.unknown)
    std::printf("demo: unknown option %s (ignored)\n", demo::Utf8(unknown).c_str());
  std::printf("  window\n");
  std::fflush(stdout);
  comkit::Module::Lock();  // the window hands tasks to the runtime (see RunTasks)
  std::shared_ptr<demo::DemoWindow> window = demo::DemoWindow::Open(core, AppDirectory());
  if (!window) {
    std::printf("  window                 not opened: the demo stays on the console\n");
    return;
  }
  if (options.scripted) {
    demo::ScriptedSession session(*window, AppDirectory() + L"screenshots\\", options.observe);
    std::printf("  scripted session       %s\n", session.Run() ? "every step done" : "a step failed");
  } else {
    std::printf("  window                 open: close it to end the demo\n");
  }
  std::fflush(stdout);
  WaitForSingleObject(window->Closed(), INFINITE);
  if (!window->WaitForWorkItems(kTaskWait * 6))
    std::printf("  work items             still running %lu ms after the window closed\n",
                static_cast<unsigned long>(kTaskWait * 6));
}

// The thread of the main GUI window, or 0 without one.
DWORD GuiThread() {
  HWND gui = tasks::gui_hwnd();
  return gui ? GetWindowThreadProcessId(gui, nullptr) : 0;
}

// What arrived, in order; handlers print as they run.
void Arrived(const char* who, BSTR RegMsgId, BSTR MsgId, const char* what) {
  std::printf("    %-26s %-16ls via %-14ls %s\n", who, MsgId ? MsgId : L"", RegMsgId ? RegMsgId : L"", what);
  std::fflush(stdout);
}

// Stops every message whose id ends in ".private".
class CPrivacyFilter : public oxcore::MsgHandlerBase {
 public:
  STDMETHODIMP OnMsg(BSTR RegMsgId, BSTR MsgId, IUnknown*, IUnknown*, VARIANT_BOOL* Filtered) override {
    std::wstring id = MsgId ? MsgId : L"";
    bool stop = id.size() >= 8 && id.compare(id.size() - 8, 8, L".private") == 0;
    Arrived("filter (prefix)", RegMsgId, MsgId, stop ? "stopped" : "passed");
    if (stop) *Filtered = VARIANT_TRUE;
    return S_OK;
  }
};

// Reads the greeting's text from its XParam and says on which thread it runs.
class CGreetingReceiver : public oxcore::MsgHandlerBase {
 public:
  explicit CGreetingReceiver(DWORD uiThread) : uiThread_(uiThread) {}
  STDMETHODIMP OnMsg(BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter, IUnknown*, VARIANT_BOOL*) override {
    std::string what = GetCurrentThreadId() == uiThread_ ? "on the GUI thread" : "on another thread";
    comkit::ComPtr<IXParam> param;
    BSTR text = nullptr;
    BSTR name = SysAllocString(L"text");
    if (Parameter && SUCCEEDED(Parameter->QueryInterface(IID_IXParam, param.ReceiveVoid())) &&
        SUCCEEDED(param->get_Bstr(name, &text)) && text) {
      char narrow[128] = {};
      WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
      what += std::string(": \"") + narrow + "\"";
    }
    SysFreeString(name);
    SysFreeString(text);
    Arrived("receiver (GUI thread)", RegMsgId, MsgId, what.c_str());
    return S_OK;
  }

 private:
  DWORD uiThread_;
};

class CLogReceiver : public oxcore::MsgHandlerBase {
 public:
  STDMETHODIMP OnMsg(BSTR RegMsgId, BSTR MsgId, IUnknown*, IUnknown*, VARIANT_BOOL*) override {
    Arrived("receiver (prefix)", RegMsgId, MsgId, "received");
    return S_OK;
  }
};

// Told by the bus after each dispatch; signals when the posted one is done.
class CDemoSender : public comkit::ObjectBase, public IMsgSenderNotify {
 public:
  COMKIT_INTERFACES(CDemoSender)
    COMKIT_INTERFACE(IMsgSenderNotify)
  COMKIT_END_INTERFACES()
  CDemoSender() : done(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  virtual ~CDemoSender() { CloseHandle(done); }
  STDMETHODIMP OnMsgDispatched(BSTR MsgId, IUnknown*, LONG FilterCount, LONG ReceiverCount,
                               VARIANT_BOOL Filtered) override {
    std::printf("    %-26s %-16ls %ld filter(s), %ld receiver(s)%s\n", "dispatched", MsgId ? MsgId : L"",
                static_cast<long>(FilterCount), static_cast<long>(ReceiverCount), Filtered ? ", filtered" : "");
    std::fflush(stdout);
    SetEvent(done);
    return S_OK;
  }
  HANDLE done;
};

// Publishes a few messages through filters and receivers, one of them
// registered for the main GUI window's thread.
void BusDemo(IOxCore* core, IMsgBus* bus) {
  comkit::ComPtr<CPrivacyFilter> filter;
  comkit::ComPtr<CGreetingReceiver> greeting;
  comkit::ComPtr<CLogReceiver> logger;
  if (FAILED(oxcore::CreateMsgHandler(core, &filter)) ||
      FAILED(oxcore::CreateMsgHandler(core, &greeting, GuiThread())) ||
      FAILED(oxcore::CreateMsgHandler(core, &logger))) {
    std::printf("  message bus: handlers could not be made\n");
    return;
  }
  BSTR prefix = SysAllocString(L"demo.");
  BSTR hello = SysAllocString(L"demo.hello");
  BSTR secret = SysAllocString(L"demo.diary.private");
  BSTR later = SysAllocString(L"demo.later");
  bus->RegFilter(prefix, filter.Get(), VARIANT_FALSE, VARIANT_FALSE);
  bus->RegReceiver(prefix, logger.Get(), VARIANT_FALSE, VARIANT_FALSE);
  bus->RegReceiver(hello, greeting.Get(), VARIANT_TRUE, VARIANT_TRUE);
  bus->RegReceiver(later, greeting.Get(), VARIANT_TRUE, VARIANT_TRUE);

  comkit::ComPtr<IMsgSenderNotify> senderItf;
  comkit::Object<CDemoSender>::Create(nullptr, IID_IMsgSenderNotify, senderItf.ReceiveVoid());
  auto* sender = static_cast<CDemoSender*>(senderItf.Get());
  comkit::ComPtr<IXParam> param;
  BSTR name = SysAllocString(L"text");
  BSTR text = SysAllocString(L"Hello from the demo");
  if (SUCCEEDED(core->OxCreateXParam(param.Receive())) && param) param->put_Bstr(name, text);

  std::printf("  message bus\n");
  std::printf("    SendMsg demo.hello\n");
  bus->SendMsg(hello, param.Get(), senderItf.Get());
  std::printf("    SendMsg demo.diary.private\n");
  bus->SendMsg(secret, nullptr, senderItf.Get());
  std::printf("    PostMsg demo.later\n");
  ResetEvent(sender->done);
  bus->PostMsg(later, param.Get(), senderItf.Get(), VARIANT_TRUE);
  // The posted message reaches the GUI-thread receiver through the main
  // window; pump in case this is that window's thread, until the bus
  // reports the dispatch.
  for (DWORD start = GetTickCount(); GetTickCount() - start < 10000;) {
    DWORD w = MsgWaitForMultipleObjects(1, &sender->done, FALSE, 100, QS_ALLINPUT);
    if (w == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  bus->UnregHandler(prefix, filter.Get());
  bus->UnregHandler(prefix, logger.Get());
  bus->UnregHandler(hello, greeting.Get());
  bus->UnregHandler(later, greeting.Get());
  for (BSTR b : {prefix, hello, secret, later, name, text}) SysFreeString(b);
}

class CDemoApplication : public comkit::ObjectBase, public IApplication {
 public:
  COMKIT_INTERFACES(CDemoApplication)
    COMKIT_INTERFACE(IApplication)
  COMKIT_END_INTERFACES()

  virtual ~CDemoApplication() = default;

  STDMETHODIMP Run() override {
    HMODULE runtime = GetModuleHandleW(L"OxCore.dll");
    auto getCore = runtime ? reinterpret_cast<GetOxCoreFn>(reinterpret_cast<void*>(GetProcAddress(runtime, "GetOxCore")))
                           : nullptr;
    comkit::ComPtr<IOxCore> core;
    if (!getCore || FAILED(getCore(core.Receive())) || !core) {
      std::printf("demo: the runtime is not loaded\n");
      return E_FAIL;
    }

    std::printf("OxCore demo application\n");
    USHORT major = 0, minor = 0;
    ULONG build = 0;
    BSTR version = nullptr;
    if (SUCCEEDED(core->OxGetVersion(&major, &minor, &build, &version))) {
      std::printf("  runtime version        %ls (major %u, minor %u, build %lu)\n", version, major, minor,
                  static_cast<unsigned long>(build));
      SysFreeString(version);
    }

    // This object is a named instance: the launcher obtained it by the name
    // in application.xml.
    std::printf("  application instances  %ls\n", Names(core.Get(), CLSID_DemoApplication).c_str());

    // Components share objects by class and name.
    comkit::ComPtr<IXParam> settings;
    HRESULT hr = core->OxCreateXParam(settings.Receive());
    if (SUCCEEDED(hr) && settings) {
      BSTR name = SysAllocString(L"demo.settings");
      hr = core->OxSetInstance(const_cast<CLSID*>(&CLSID_XParam), name, settings.Get());
      SysFreeString(name);
      std::printf("  XParam instances       %ls\n", Names(core.Get(), CLSID_XParam).c_str());
    } else {
      Report("XParam objects", hr);
    }

    comkit::ComPtr<IWeakRef> weak;
    Report("weak references", core->OxCreateWeakRef(weak.Receive()));
    comkit::ComPtr<IMsgBus> bus;
    HRESULT busResult = core->OxGetMsgBus(bus.Receive());
    Report("message bus", busResult);
    comkit::ComPtr<II18N> i18n;
    hr = core->OxGetI18N(i18n.Receive());
    Report("strings (i18n)", hr);
    if (SUCCEEDED(hr) && i18n) ShowI18N(i18n.Get());
    comkit::ComPtr<IConfigueFileManager> config;
    hr = core->OxGetConfigueFileManager(config.Receive());
    Report("configuration files", hr);
    if (SUCCEEDED(hr)) ShowConfiguration(config.Get());
    RunTasks();
    if (SUCCEEDED(busResult) && bus) BusDemo(core.Get(), bus.Get());
    RunWindow(core.Get());
    std::printf("OxCore demo application: done\n");
    std::fflush(stdout);
    return S_OK;
  }
};

comkit::ClassFactory g_factory(&comkit::CreatorFor<CDemoApplication>);
const comkit::ClassEntry g_classes[] = {{&CLSID_DemoApplication, &g_factory}, {nullptr, nullptr}};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (!comkit::Module::Attach(instance)) return FALSE;
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    comkit::Module::Detach();
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  return comkit::GetClassObjectFromTable(g_classes, clsid, iid, ppv);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return comkit::Module::LockCount() == 0 ? S_OK : S_FALSE; }
