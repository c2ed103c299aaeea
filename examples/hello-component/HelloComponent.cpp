// HelloComponent.dll: one class, HelloComponent, that the runtime finds by
// scanning the application directory and activates by its CLSID.
//
// While it is made, the object registers a receiver for "hello.greet" on the
// core's message bus; it unregisters when it goes. The receiver answers in
// the message's XParam parameter:
//   "text"        the string "hello.greeting" in the current locale, from
//                 this component's own .locale files
//                 (modules\hellocomponent\languages\ beside the host);
//   "answer"      the value "answer" of hello.xml beside the host, read
//                 through the configuration file manager;
//   "gui_thread"  set a moment later by a task posted to the main GUI
//                 window: the id of the thread that ran it.
// As the application of an application document, Run sends itself that
// message and prints the answer.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "HelloComponent.h"
#include "comkit/Bstr.h"
#include "comkit/ClassFactory.h"
#include "comkit/ComPtr.h"
#include "comkit/Module.h"
#include "comkit/Object.h"
#include "oxcore/MsgHandler.h"
#include "oxcore/OxCore.h"
#include "oxcore/OxTasks.h"

namespace {

using comkit::Bstr;
using comkit::ComPtr;

const wchar_t kGreet[] = L"hello.greet";

std::wstring AppDirectory() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// A task the runtime holds runs this library's code until the runtime has
// destroyed it; once the first one is handed out the library stays loaded
// (DllCanUnloadNow answers S_FALSE from then on).
void StayLoadedForTasks() {
  static std::atomic<bool> locked{false};
  if (!locked.exchange(true)) comkit::Module::Lock();
}

class CGreetReceiver : public oxcore::MsgHandlerBase {
 public:
  CGreetReceiver(II18NReader* strings, IConfigueFileManager* config) : strings_(strings), config_(config) {}

  STDMETHODIMP OnMsg(BSTR, BSTR, IUnknown* Parameter, IUnknown*, VARIANT_BOOL*) override {
    ComPtr<IXParam> answer;
    if (!Parameter || FAILED(Parameter->QueryInterface(IID_IXParam, answer.ReceiveVoid()))) return S_OK;

    Bstr text;
    strings_->get_String(Bstr(L"hello.greeting"), text.Receive());
    answer->put_Bstr(Bstr(L"text"), text);

    ComPtr<IUnknown> document;
    ComPtr<IXParam> settings;
    Bstr value;
    if (SUCCEEDED(config_->GetFileInfoByFileName(Bstr(AppDirectory() + L"hello.xml"), VARIANT_TRUE,
                                                 document.Receive())) &&
        SUCCEEDED(document.As(&settings))) {
      settings->get_Bstr(Bstr(L"answer"), value.Receive());
    }
    answer->put_Bstr(Bstr(L"answer"), value);

    StayLoadedForTasks();
    oxcore::tasks::queue_gui_task(
        0, [answer] { answer->put_ULong(Bstr(L"gui_thread"), GetCurrentThreadId()); }, oxcore::tasks::gui_hwnd(),
        false);
    return S_OK;
  }

 private:
  ComPtr<II18NReader> strings_;
  ComPtr<IConfigueFileManager> config_;
};

class CHelloComponent : public comkit::ObjectBase, public IApplication {
 public:
  COMKIT_INTERFACES(CHelloComponent)
    COMKIT_INTERFACE(IApplication)
  COMKIT_END_INTERFACES()

  // Needs the running core: outside one (no runtime loaded, or before the
  // host's Init) the creation fails with the core's answer.
  HRESULT FinalConstruct() {
    core_ = oxcore::LoadedCore();
    if (!core_) return CO_E_NOTINITIALIZED;
    ComPtr<II18N> i18n;
    ComPtr<II18NReader> strings;
    ComPtr<IConfigueFileManager> config;
    HRESULT hr = core_->OxGetMsgBus(bus_.Receive());
    if (SUCCEEDED(hr)) hr = core_->OxGetI18N(i18n.Receive());
    if (SUCCEEDED(hr)) hr = i18n->GetReader(Bstr(OXCORE_MODULE_NAME), strings.Receive());
    if (SUCCEEDED(hr)) hr = core_->OxGetConfigueFileManager(config.Receive());
    if (SUCCEEDED(hr)) hr = oxcore::CreateMsgHandler(core_.Get(), &receiver_, strings.Get(), config.Get());
    if (SUCCEEDED(hr)) hr = bus_->RegReceiver(Bstr(kGreet), receiver_.Get(), VARIANT_FALSE, VARIANT_FALSE);
    return FAILED(hr) ? hr : S_OK;
  }

  virtual ~CHelloComponent() {
    if (bus_ && receiver_) bus_->UnregHandler(Bstr(kGreet), receiver_.Get());
  }

  // As an application: greets itself through the bus and prints the answer
  // once the GUI task has run.
  STDMETHODIMP Run() override {
    ComPtr<II18N> i18n;
    if (SUCCEEDED(core_->OxGetI18N(i18n.Receive()))) i18n->SetLocale(nullptr);  // the saved or default locale
    ComPtr<IXParam> message;
    HRESULT hr = core_->OxCreateXParam(message.Receive());
    if (SUCCEEDED(hr)) hr = bus_->SendMsg(Bstr(kGreet), message.Get(), nullptr);
    if (FAILED(hr)) return hr;
    ULONG guiThread = 0;
    for (int i = 0; i < 500 && guiThread == 0; ++i) {
      Sleep(10);
      message->get_ULong(Bstr(L"gui_thread"), &guiThread);
    }
    Bstr text, answer;
    message->get_Bstr(Bstr(L"text"), text.Receive());
    message->get_Bstr(Bstr(L"answer"), answer.Receive());
    std::printf("hello-component: %ls (answer %ls, GUI task %s)\n", text.Str().c_str(), answer.Str().c_str(),
                guiThread ? "ran" : "did not run");
    std::fflush(stdout);
    return guiThread ? S_OK : E_FAIL;
  }

 private:
  ComPtr<IOxCore> core_;
  ComPtr<IMsgBus> bus_;
  ComPtr<CGreetReceiver> receiver_;
};

comkit::ClassFactory g_factory(&comkit::CreatorFor<CHelloComponent>);
const comkit::ClassEntry g_classes[] = {{&CLSID_HelloComponent, &g_factory}, {nullptr, nullptr}};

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

// Live objects and the lock taken for tasks keep the library loaded.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return comkit::Module::LockCount() == 0 ? S_OK : S_FALSE; }
