// The example's round trip, run from the staged application directory: this
// program is the host. It loads the runtime beside it, initialises the core,
// creates the main GUI window, activates HelloComponent by its CLSID through
// the runtime's registry (which scans the directory), greets it over the bus
// and checks each part of the answer. Exit code 0 when every check holds.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

#include "HelloComponent.h"
#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"
#include "oxcore/OxCore.h"
#include "oxcore/OxTasks.h"

namespace {

using comkit::Bstr;
using comkit::ComPtr;

int g_failures = 0;

// A failed check is counted and the run goes on; where later steps depend on the result, the
// caller has to stop by itself.
void Check(bool ok, const char* what, const std::wstring& detail = std::wstring()) {
  std::printf("[%s] %s%s%ls\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
  if (!ok) ++g_failures;
}

std::wstring Hex(HRESULT hr) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// Keeps the trailing separator so that file names can be appended directly: "C:\app\test.exe"
// gives "C:\app\". A failed or truncated path gives an empty string, because find_last_of then
// returns npos and npos + 1 is 0.
std::wstring OwnDirectory() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n < MAX_PATH ? n : 0);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// The FileVersion text of OxCore.dll's version resource.
std::wstring ResourceVersion(const std::wstring& file) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return std::wstring();
  std::string data(size, '\0');
  if (!GetFileVersionInfoW(file.c_str(), 0, size, &data[0])) return std::wstring();
  wchar_t* text = nullptr;
  UINT length = 0;
  // The query returns a pointer into data, not a copy, so the text is copied into a wstring before
  // data goes away. 040904B0 selects the US English, Unicode string block.
  if (!VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\FileVersion", reinterpret_cast<void**>(&text),
                      &length) ||
      !text)
    return std::wstring();
  return std::wstring(text);
}

// Pumps this thread's messages (the main GUI window's tasks run here) until
// `done` or `ms` milliseconds have passed.
template <class F>
bool PumpUntil(F done, DWORD ms = 5000) {
  // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
  // gives 32.
  for (DWORD start = GetTickCount(); GetTickCount() - start < ms;) {
    if (done()) return true;
    // Wakes after 20 ms even without a message, so done is asked again when its condition changes
    // by other means.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // One last look, since the messages handled in the final round may have met the condition.
  return done();
}

int Run() {
  const std::wstring dir = OwnDirectory();
  // Loaded by full path and before LoadedCore, which only looks for a runtime already in the
  // process.
  if (!LoadLibraryW((dir + L"OxCore.dll").c_str())) {
    Check(false, "OxCore.dll loads from the application directory");
    return 1;
  }
  ComPtr<IOxCore> core = oxcore::LoadedCore();
  Check(static_cast<bool>(core), "oxcore::LoadedCore finds the core");
  if (!core) return 1;

  Bstr version;
  USHORT major = 0, minor = 0;
  ULONG build = 0;
  core->OxGetVersion(&major, &minor, &build, version.Receive());
  Check(version.Str() == OXCORE_SDK_VERSION, "the runtime reports the SDK's version", version.Str());
  Check(ResourceVersion(dir + L"OxCore.dll") == OXCORE_SDK_VERSION, "OxCore.dll's version resource is the SDK's",
        ResourceVersion(dir + L"OxCore.dll"));

  HRESULT hr = core->Init(nullptr);
  Check(SUCCEEDED(hr), "IOxCore::Init", Hex(hr));
  if (FAILED(hr)) return 1;
  // Tasks for this window run only while this thread pumps messages, which is why the later waits
  // use PumpUntil rather than Sleep.
  Check(oxcore::tasks::create_main_thread_window() != nullptr, "the main GUI window is made on this thread");

  ComPtr<II18N> i18n;
  hr = core->OxGetI18N(i18n.Receive());
  if (SUCCEEDED(hr)) hr = i18n->SetLocale(Bstr(L"en"));
  Check(SUCCEEDED(hr), "locale en chosen from the application's catalogue", Hex(hr));

  ComPtr<IApplication> hello;
  hr = core->OxCreateInstance(const_cast<CLSID*>(&CLSID_HelloComponent), nullptr, const_cast<IID*>(&IID_IApplication),
                              hello.ReceiveVoid());
  Check(SUCCEEDED(hr) && hello, "HelloComponent activates by its CLSID", Hex(hr));

  ComPtr<IMsgBus> bus;
  ComPtr<IXParam> message;
  // Each step runs only if the one before it succeeded, so the check below reports the first
  // failure, including a failed activation, and bus and message are never used while null.
  if (SUCCEEDED(hr)) hr = core->OxGetMsgBus(bus.Receive());
  if (SUCCEEDED(hr)) hr = core->OxCreateXParam(message.Receive());
  if (SUCCEEDED(hr)) hr = bus->SendMsg(Bstr(L"hello.greet"), message.Get(), nullptr);
  Check(SUCCEEDED(hr), "hello.greet sent", Hex(hr));
  if (SUCCEEDED(hr)) {
    // The receiver has filled in both values by the time SendMsg returns, so they are read without
    // pumping; only gui_thread comes later.
    Bstr text, answer;
    message->get_Bstr(Bstr(L"text"), text.Receive());
    message->get_Bstr(Bstr(L"answer"), answer.Receive());
    Check(text.Str() == L"Hello from the component's own strings", "the answer holds the component's English string",
          text.Str());
    Check(answer.Str() == L"42", "the answer holds hello.xml's value, read through the configuration file manager",
          answer.Str());
    hr = i18n->SetLocale(Bstr(L"fr"));
    // Sends the same message object again: the receiver overwrites "text" and queues a second GUI
    // task, which writes to the same parameter.
    if (SUCCEEDED(hr)) hr = bus->SendMsg(Bstr(L"hello.greet"), message.Get(), nullptr);
    message->get_Bstr(Bstr(L"text"), text.Receive());
    Check(text.Str() == L"Bonjour depuis les textes du composant", "after SetLocale(fr) the French string",
          text.Str());

    ULONG guiThread = 0;
    // The value is missing until the task has run, so a failed read or a zero means keep waiting.
    bool ran = PumpUntil([&] { return SUCCEEDED(message->get_ULong(Bstr(L"gui_thread"), &guiThread)) && guiThread; });
    Check(ran && guiThread == GetCurrentThreadId(), "the component's GUI task ran on the main GUI thread");
  }

  // The component unregisters its receiver from the bus in its destructor, so it is released while
  // the core is still running.
  hello.Reset();
  bus.Reset();
  message.Reset();
  i18n.Reset();
  // The condition is never true, so this pumps for the full 200 ms.
  PumpUntil([] { return false; }, 200);  // tasks still queued to the window run before Uninit
  core->Uninit();
  return g_failures == 0 ? 0 : 1;
}

}  // namespace

int main() {
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Run holds its COM pointers as locals, so they are released before CoUninitialize.
  int rc = Run();
  // Balances only a successful CoInitializeEx; S_FALSE, for COM already initialised on this
  // thread, counts as success and needs it too.
  if (SUCCEEDED(com)) CoUninitialize();
  std::printf("%s\n", rc == 0 ? "hello_test: all checks passed" : "hello_test: FAILED");
  std::fflush(stdout);
  return rc;
}
