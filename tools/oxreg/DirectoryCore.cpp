/*
 * Starts the core of one directory inside this process and shuts it down again. Start first
 * compares the directory with that of the running executable, then loads the runtime, asks it for
 * the core and calls Init under a guard; a step that fails fills *whyNot and returns null. The new
 * object holds the core from GetOxCore onwards, so an early return runs the destructor, which
 * calls Uninit if a core is still held.
 */
#include "DirectoryCore.h"

#include "Text.h"
#include "base/SehGuard.h"

namespace oxreg {
namespace {

std::wstring OwnDirectory() {
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  // A result equal to the buffer size means the path was cut short, so it is refused like a
  // failure.
  if (n == 0 || n >= MAX_PATH * 4) return std::wstring();
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// Whether two paths name one directory: the same file identity when both
// open (whatever the spelling: drive letters, case, links), else the same
// text ignoring case.
bool SameDirectory(const std::wstring& a, const std::wstring& b) {
  auto identity = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
    // Reading the identity needs no access rights, and CreateFileW opens a directory only with
    // FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, info) != FALSE;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (identity(a, &ia) && identity(b, &ib))
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
  return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

std::unique_ptr<DirectoryCore> DirectoryCore::Start(const std::wstring& directory, std::string* whyNot) {
  const std::wstring own = OwnDirectory();
  if (own.empty() || !SameDirectory(own, directory)) {
    *whyNot = "a core of " + Utf8(directory) +
              " runs only in a program started from that directory, and this oxreg.exe lies in " + Utf8(own);
    return nullptr;
  }
  // The directory must end in a separator, because the file name is appended as it is.
  const std::wstring runtimePath = directory + L"OxCore.dll";
  HMODULE runtime = LoadLibraryW(runtimePath.c_str());
  if (!runtime) {
    *whyNot = Utf8(runtimePath) + " does not load: " + ErrorText(GetLastError());
    return nullptr;
  }
  using GetOxCoreFn = HRESULT(STDAPICALLTYPE*)(IOxCore**);
  auto getCore = reinterpret_cast<GetOxCoreFn>(reinterpret_cast<void*>(GetProcAddress(runtime, "GetOxCore")));
  std::unique_ptr<DirectoryCore> started(new DirectoryCore());
  HRESULT hr = getCore ? getCore(started->core_.Receive()) : E_NOINTERFACE;
  if (FAILED(hr) || !started->core_) {
    *whyNot = Utf8(runtimePath) + " gives no core (GetOxCore: " + ResultText(FAILED(hr) ? hr : E_POINTER) + ")";
    return nullptr;
  }
  struct Context {
    IOxCore* core;
    HRESULT hr;
  } context{started->core_.Get(), E_FAIL};
  DWORD code = 0;
  auto init = [](void* c) noexcept {
    auto* context = static_cast<Context*>(c);
    context->hr = context->core->Init(nullptr);
  };
  if (!oxcore::CallGuarded(init, &context, &code)) {
    *whyNot = "IOxCore::Init raised " + ExceptionText(code);
    // Detaching leaves core_ null, so the destructor returns early and does not call Uninit on it.
    started->core_.Detach();  // a core that faulted in Init is left alone
    return nullptr;
  }
  if (FAILED(context.hr)) {
    *whyNot = "IOxCore::Init answered " + ResultText(context.hr);
    return nullptr;
  }
  return started;
}

DirectoryCore::~DirectoryCore() {
  if (!core_) return;
  IOxCore* core = core_.Get();
  oxcore::CallGuarded([](void* c) noexcept { static_cast<IOxCore*>(c)->Uninit(); }, core, nullptr);
}

}  // namespace oxreg
