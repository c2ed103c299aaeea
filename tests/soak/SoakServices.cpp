// The services part: locale switches while readers are read and made,
// configuration documents loaded, reloaded and destroyed, named instances
// fetched by several threads, classes activated while idle libraries are
// freed; and the faults: files truncated, corrupted, deleted or made
// unwritable while in use, a component library deleted, another replaced.
//
// What is answered is checked against the documented result: a reader of
// an untouched language folder answers the English or the French text of
// every id; one whose files are broken answers a text or the id itself; a
// configuration file that is broken at the moment of the call fails to
// load with E_FAIL, and every document handed out is complete.
#include <cstdio>
#include <cwchar>
#include <functional>

#include "Fixtures.h"
#include "Soak.h"
#include "TempDir.h"
#include "oxcore/OxTasks.h"

namespace soak {

namespace names {

std::wstring LocaleText(const wchar_t* locale, int i) {
  return (std::wcscmp(locale, L"fr") == 0 ? L"FR:s" : L"EN:s") + std::to_wstring(i) +
         (std::wcscmp(locale, L"fr") == 0 ? L" \u00e9t\u00e9" : L" summer");
}

static std::string Utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string LocaleXml(const wchar_t* locale, bool inheritsEn) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<locale>\r\n";
  if (inheritsEn) xml += "\t<Inherited>en</Inherited>\r\n";
  xml += "\t<Strings>\r\n";
  for (int i = 0; i < kStrings; ++i)
    xml += "\t\t<String id=\"s" + std::to_string(i) + "\">" + Utf8(LocaleText(locale, i)) + "</String>\r\n";
  return xml + "\t</Strings>\r\n</locale>\r\n";
}

std::string ConfigXml(int n) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config>\r\n\t<name>config " + std::to_string(n) +
                    "</name>\r\n";
  for (int i = 0; i < 40; ++i) xml += "\t<item>item " + std::to_string(i) + " of the configuration</item>\r\n";
  return xml + "\t<end>complete</end>\r\n</config>\r\n";
}

}  // namespace names

namespace services {
namespace {

using comkit::ComPtr;

Soak* g_soak = nullptr;
ComPtr<II18N> g_i18n;
ComPtr<IConfigueFileManager> g_config;
std::vector<ComPtr<IUnknown>> g_pinned;  // instances "p0".."p3" as first fetched

std::wstring ModuleDir(const wchar_t* module) {
  return g_soak->AppDir() + L"modules\\" + module + L"\\languages\\";
}

// --- file helpers --------------------------------------------------------

// Readers of the broken folder open its files now and then without sharing
// them: a change is tried again for a while.
bool Retry(const std::function<bool()>& change) {
  for (int i = 0; i < 500; ++i) {
    if (change()) return true;
    Sleep(2);
  }
  return false;
}

// Cuts a file to half its length in place; false when it cannot be opened.
bool Truncate(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  GetFileSizeEx(h, &size);
  LARGE_INTEGER half;
  half.QuadPart = size.QuadPart / 2;
  bool ok = SetFilePointerEx(h, half, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return ok;
}

// Sets a file's last-write time to now plus seconds.
bool Touch(const std::wstring& path, int seconds) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart += static_cast<ULONGLONG>(static_cast<LONGLONG>(seconds) * 10000000LL);
  now.dwLowDateTime = t.LowPart;
  now.dwHighDateTime = t.HighPart;
  BOOL ok = SetFileTime(h, nullptr, nullptr, &now);
  CloseHandle(h);
  return ok;
}

// Whether opening the file for writing fails (the write fault took).
bool Unwritable(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;
  CloseHandle(h);
  return false;
}

// A ".dat" is whole when its length is 8 plus the size in its header.
// A reader writing it holds it unshared: the check waits for it to close.
bool DatWhole(const std::wstring& path) {
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 500 && h == INVALID_HANDLE_VALUE; ++i) {
    h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION) return false;
    if (h == INVALID_HANDLE_VALUE) Sleep(2);
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  GetFileSizeEx(h, &size);
  unsigned char header[8] = {};
  DWORD read = 0;
  BOOL ok = ReadFile(h, header, 8, &read, nullptr);
  CloseHandle(h);
  if (!ok || read != 8) return false;
  unsigned long long bytes = header[4] | header[5] << 8 | header[6] << 16 | static_cast<unsigned long long>(header[7]) << 24;
  return static_cast<unsigned long long>(size.QuadPart) == 8 + bytes;
}

// --- i18n ----------------------------------------------------------------

// Checks one answer of a reader; brokenFiles: the id itself may come back.
void CheckText(Soak& s, const char* who, int i, HRESULT hr, BSTR text, bool brokenFiles) {
  std::wstring t = text ? text : L"";
  std::wstring id = L"s" + std::to_wstring(i);
  s.counts().lookups++;
  if (hr == S_OK && (t == names::LocaleText(L"en", i) || t == names::LocaleText(L"fr", i))) return;
  if (hr == S_FALSE && t == id) {
    s.counts().lookupsById++;
    if (!brokenFiles) s.Breach("%s: id %ls answered by itself from untouched files", who, id.c_str());
    return;
  }
  s.Breach("%s: id %ls answered 0x%08lX \"%ls\", the text of neither locale", who, id.c_str(),
           static_cast<unsigned long>(hr), t.c_str());
}

void ReadAll(Soak& s, II18NReader* reader, const char* who, bool brokenFiles) {
  for (int i = 0; i < names::kStrings; ++i) {
    Bstr id(L"s" + std::to_wstring(i));
    BSTR text = nullptr;
    HRESULT hr = reader->get_String(id, &text);
    CheckText(s, who, i, hr, text, brokenFiles);
    SysFreeString(text);
  }
  BSTR text = nullptr;
  Bstr missing(L"no.such.id");
  if (reader->get_String(missing, &text) != S_FALSE || !text || std::wcscmp(text, L"no.such.id") != 0)
    s.Breach("%s: an unknown id was not answered by itself", who);
  SysFreeString(text);
}

// --- configuration ---------------------------------------------------------

// The faulted file's state; calls on it hold the lock shared, the fault
// thread changes the file holding it exclusively.
enum class BadState { kGood, kTruncated, kGarbage, kMissing };
SRWLOCK g_badLock = SRWLOCK_INIT;
BadState g_badState = BadState::kGood;
std::atomic<bool> g_badAnswered{false};  // the current breakage met its E_FAIL

std::wstring ConfigPath(int n) {
  return g_soak->AppDir() + L"conf\\" + (n < names::kConfigs ? L"good" + std::to_wstring(n) : std::wstring(L"bad")) +
         L".xml";
}

// A handed-out document must be the whole file.
bool Complete(IUnknown* doc, int n) {
  ComPtr<IXParam> x;
  if (!doc || FAILED(doc->QueryInterface(IID_IXParam, x.ReceiveVoid())) || !x) return false;
  BSTR name = nullptr, end = nullptr;
  Bstr kName(L"name"), kEnd(L"end");
  bool ok = x->get_Bstr(kName, &name) == S_OK && x->get_Bstr(kEnd, &end) == S_OK && name && end &&
            std::wcscmp(name, (L"config " + std::to_wstring(n)).c_str()) == 0 && std::wcscmp(end, L"complete") == 0;
  SysFreeString(name);
  SysFreeString(end);
  return ok;
}

void ConfigStep(Soak& s, int n) {
  bool bad = n == names::kConfigs;
  if (bad) AcquireSRWLockShared(&g_badLock);
  BadState state = bad ? g_badState : BadState::kGood;
  Bstr path(ConfigPath(n));
  unsigned op = Soak::Random() % 6;
  HRESULT hr = E_UNEXPECTED;
  ComPtr<IUnknown> doc;
  const char* what = "";
  switch (op) {
    case 0: hr = g_config->InitFileInfoByFileName(path); what = "InitFileInfoByFileName"; break;
    case 1: hr = g_config->ReLoadFileInfoByFileName(path); what = "ReLoadFileInfoByFileName"; break;
    case 2: hr = g_config->GetFileInfoByFileName(path, VARIANT_TRUE, doc.Receive()); what = "GetFileInfoByFileName(keep)"; break;
    case 3: hr = g_config->GetFileInfoByFileName(path, VARIANT_FALSE, doc.Receive()); what = "GetFileInfoByFileName"; break;
    default: hr = g_config->DestroyFileInfoByFileName(path); what = "DestroyFileInfoByFileName"; break;
  }
  s.counts().configOps++;
  bool ok;
  if (op >= 4) {
    ok = hr == S_OK;
  } else if (state == BadState::kGood) {
    ok = hr == S_OK;
  } else if (op == 1 || (op == 0 && state == BadState::kMissing)) {
    ok = hr == E_FAIL;  // a reload reads the file; Init first asks whether it exists
  } else {
    ok = hr == S_OK || hr == E_FAIL;  // S_OK only from the cache
  }
  if (bad && state != BadState::kGood && hr == E_FAIL && !g_badAnswered.exchange(true)) s.counts().fileFaultsAnswered++;
  if (!ok)
    s.Breach("config: %s on %s (%s) answered 0x%08lX", what, bad ? "bad.xml" : "good file",
             state == BadState::kGood ? "whole" : "broken", static_cast<unsigned long>(hr));
  if (hr == S_OK && (op == 2 || op == 3) && !Complete(doc.Get(), bad ? 99 : n))
    s.Breach("config: %s handed out an incomplete document", what);
  if (bad) ReleaseSRWLockShared(&g_badLock);
}

void GlobalsStep(Soak& s) {
  Bstr path(s.AppDir() + L"conf\\globals.xml");
  if (Soak::Random() % 8 == 0 && g_config->InitGlobalFileInfo(path) != S_OK) s.Breach("InitGlobalFileInfo failed");
  int i = static_cast<int>(Soak::Random() % 8);
  Bstr key(L"k" + std::to_wstring(i));
  BSTR value = nullptr;
  HRESULT hr = g_config->GetValueFromGlobalFileInfo(key, &value);
  if (hr != S_OK || !value || std::wstring(value) != L"value " + std::to_wstring(i))
    s.Breach("global value k%d answered 0x%08lX \"%ls\"", i, static_cast<unsigned long>(hr), value ? value : L"");
  SysFreeString(value);
  s.counts().globalsOps++;
}

// --- libraries --------------------------------------------------------------

std::atomic<int> g_doomedState{0};  // 0 present, 1 deleted, 2 put back
std::atomic<bool> g_doomedFailed{false};

HRESULT ClassObject(Soak& s, const fx::Fixture& f) {
  ComPtr<IUnknown> factory;
  GUID clsid = f.clsid;
  HRESULT hr = s.core()->OxGetClassObject(&clsid, const_cast<IID*>(&IID_IClassFactory), factory.ReceiveVoid());
  s.counts().activations++;
  return hr;
}

HRESULT Create(Soak& s, const fx::Fixture& f) {
  ComPtr<IUnknown> thing;
  GUID clsid = f.clsid;
  HRESULT hr = s.core()->OxCreateInstance(&clsid, nullptr, const_cast<IID*>(&IID_IUnknown), thing.ReceiveVoid());
  s.counts().activations++;
  return hr;
}

}  // namespace

void Setup(Soak& s) {
  g_soak = &s;
  if (s.core()->OxGetI18N(g_i18n.Receive()) != S_OK || !g_i18n) s.Breach("setup: no i18n service");
  if (s.core()->OxGetConfigueFileManager(g_config.Receive()) != S_OK || !g_config)
    s.Breach("setup: no configuration file manager");
  if (g_config && g_config->InitGlobalFileInfo(Bstr(s.AppDir() + L"conf\\globals.xml")) != S_OK)
    s.Breach("setup: InitGlobalFileInfo failed");
  if (g_i18n) {
    // Every reader's tables built once in both locales.
    for (const wchar_t* module : {L"app", names::kGoodModule, names::kBadModule}) {
      ComPtr<II18NReader> reader;
      if (g_i18n->GetReader(Bstr(module), reader.Receive()) != S_OK) s.Breach("setup: GetReader failed");
    }
    for (const wchar_t* locale : {L"fr", L"en"})
      if (g_i18n->SetLocale(Bstr(locale)) != S_OK) s.Breach("setup: SetLocale %ls failed", locale);
  }
  for (int i = 0; i < 4; ++i) {
    ComPtr<IUnknown> thing;
    GUID clsid = fx::fx_nounload.clsid;
    HRESULT hr = s.core()->OxGetInstance(&clsid, Bstr(L"p" + std::to_wstring(i)), const_cast<IID*>(&IID_IUnknown),
                                         thing.ReceiveVoid());
    if (hr != S_OK) s.Breach("setup: OxGetInstance answered 0x%08lX", static_cast<unsigned long>(hr));
    g_pinned.push_back(thing);
  }
}

void LocaleSwitcher(Soak& s, int) {
  bool fr = false;
  while (s.Checkpoint()) {
    fr = !fr;
    const wchar_t* locale = fr ? L"fr" : L"en";
    HRESULT hr = g_i18n->SetLocale(Bstr(locale));
    if (hr != S_OK) s.Breach("SetLocale %ls answered 0x%08lX", locale, static_cast<unsigned long>(hr));
    BSTR now = nullptr;
    if (g_i18n->GetLocale(&now) != S_OK || !now || std::wcscmp(now, locale) != 0)
      s.Breach("GetLocale does not give the locale just set");
    SysFreeString(now);
    if (g_i18n->SetLocale(Bstr(L"EN")) != E_FAIL) s.Breach("SetLocale of an unknown id did not fail");
    s.counts().localeSwitches++;
    s.Nap(5 + Soak::Random() % 20);
  }
}

void StringReader(Soak& s, int index) {
  unsigned round = 0;
  while (s.Checkpoint()) {
    ++round;
    unsigned r = Soak::Random() % 16;
    ComPtr<II18NReader> reader;
    if (r < 10) {
      const wchar_t* module = r < 4 ? L"app" : r < 7 ? names::kGoodModule : names::kBadModule;
      if (g_i18n->GetReader(Bstr(module), reader.Receive()) != S_OK || !reader) {
        s.Breach("GetReader %ls failed", module);
        continue;
      }
      ReadAll(s, reader.Get(), "reader", module == names::kBadModule);
    } else if (r < 14) {
      // A new reader for the untouched module (another instance name,
      // the same folder), read and dropped.
      std::wstring name = std::wstring(index ? L"SoakMod" : L"soakMOD") + std::wstring(1 + round % 5, L' ');
      Bstr b(name);
      if (g_i18n->GetReader(b, reader.Receive()) != S_OK || !reader) {
        s.Breach("GetReader of a new reader failed");
        continue;
      }
      s.counts().readersMade++;
      ReadAll(s, reader.Get(), "new reader", false);
      if (g_i18n->DropReader(b) != S_OK) s.Breach("DropReader failed");
    } else {
      std::wstring dir = s.AppDir() + L"modules\\" + names::kGoodModule + L"\\languages";
      if (round & 1) dir += L"\\.";
      Bstr b(dir);
      if (g_i18n->CreateReaderDat(b, Bstr(round & 2 ? L"fr" : L"en"), reader.Receive()) != S_OK || !reader) {
        s.Breach("CreateReaderDat failed");
        continue;
      }
      s.counts().readersMade++;
      ReadAll(s, reader.Get(), "folder reader", false);
      g_i18n->DropReader(b);
    }
  }
}

void ConfigUser(Soak& s, int index) {
  while (s.Checkpoint()) {
    ConfigStep(s, static_cast<int>(Soak::Random() % (names::kConfigs + 1)));
    if (index == 0) GlobalsStep(s);
    if (Soak::Random() % 4 == 0) s.Nap(1);
  }
}

void InstanceUser(Soak& s, int index) {
  GUID clsid = fx::fx_nounload.clsid;
  IID unk = IID_IUnknown;
  while (s.Checkpoint()) {
    unsigned r = Soak::Random();
    int i = static_cast<int>(r % 4);
    ComPtr<IUnknown> thing;
    HRESULT hr = s.core()->OxGetInstance(&clsid, Bstr(L"p" + std::to_wstring(i)), &unk, thing.ReceiveVoid());
    if (hr != S_OK || thing.Get() != g_pinned[i].Get()) s.Breach("named instance p%d changed identity", i);
    // Names made and dropped by both users.
    Bstr d(L"d" + std::to_wstring((r >> 4) % 4));
    ComPtr<IUnknown> other;
    hr = s.core()->OxGetInstance(&clsid, d, &unk, other.ReceiveVoid());
    if (hr != S_OK) s.Breach("OxGetInstance answered 0x%08lX", static_cast<unsigned long>(hr));
    VARIANT_BOOL has = VARIANT_FALSE;
    if (s.core()->OxHasInstance(&clsid, Bstr(L"p0"), &has) != S_OK || has != VARIANT_TRUE)
      s.Breach("OxHasInstance lost a pinned instance");
    if ((r >> 8) % 4 == 0 && s.core()->OxDropInstance(&clsid, d) != S_OK) s.Breach("OxDropInstance failed");
    if ((r >> 16) % 2) s.Nap(1);
    if (index == 0 && (r >> 12) % 16 == 0) {
      BSTR all = nullptr;
      if (s.core()->OxGetAllInstanceNames(&clsid, &all) != S_OK || !all ||
          std::wstring(all).find(L"p0\np1\np2\np3\n") == std::wstring::npos)
        s.Breach("OxGetAllInstanceNames lost a pinned name");
      SysFreeString(all);
    }
    s.counts().instanceOps++;
  }
}

void Activator(Soak& s, int index) {
  if (index == 1) {
    // Frees idle libraries through both doors, now and then: every load of
    // a component that links the C++ runtime statically leaves a little
    // behind (see LoadCost in soak_main.cpp), so loads are kept to a few a
    // second.
    while (s.Checkpoint()) {
      if (!oxcore::tasks::freeunusedlibraries()) s.Breach("freeunusedlibraries answered false");
      if (s.core()->OxFreeUnusedLibraries() != S_OK) s.Breach("OxFreeUnusedLibraries failed");
      s.counts().unloadRuns += 2;
      s.Nap(300 + Soak::Random() % 700);
    }
    return;
  }
  HRESULT nogco = S_OK;
  while (s.Checkpoint()) {
    // Objects only of the library that is never unloaded: a thread
    // releasing an object still runs a few instructions of its library
    // after the unload check could pass; class objects elsewhere.
    HRESULT hr = Create(s, fx::fx_nounload);
    if (hr != S_OK) s.Breach("activating fx_nounload answered 0x%08lX", static_cast<unsigned long>(hr));
    hr = ClassObject(s, fx::fx_counted);
    if (hr != S_OK) s.Breach("class object of fx_counted answered 0x%08lX", static_cast<unsigned long>(hr));
    hr = ClassObject(s, fx::fx_initfails);
    if (hr != S_OK) s.Breach("class object of fx_initfails answered 0x%08lX", static_cast<unsigned long>(hr));
    s.counts().componentFaults += 3;
    hr = Create(s, fx::fx_gcofails);
    if (hr == CLASS_E_CLASSNOTAVAILABLE) s.counts().componentFaultsAnswered++;
    else s.Breach("fx_gcofails answered 0x%08lX, not its DllGetClassObject's result", static_cast<unsigned long>(hr));
    hr = Create(s, fx::fx_nogco);
    if (nogco == S_OK && (hr == CO_E_DLLNOTFOUND || hr == REGDB_E_CLASSNOTREG)) nogco = hr;
    if (hr == nogco) s.counts().componentFaultsAnswered++;
    else s.Breach("fx_nogco answered 0x%08lX", static_cast<unsigned long>(hr));
    // DllInitialize failing is ignored: the class object comes.
    s.counts().componentFaultsAnswered++;
    s.Nap(Soak::Random() % 2);
    int doomed = g_doomedState.load();
    hr = ClassObject(s, fx::fx_doomed);
    if (hr == CO_E_DLLNOTFOUND) {
      if (doomed == 0 && g_doomedState.load() == 0) s.Breach("fx_doomed failed before its file was deleted");
      else if (!g_doomedFailed.exchange(true)) s.counts().libFaultsAnswered++;
    } else if (hr == S_OK) {
      if (g_doomedFailed.load()) s.Breach("fx_doomed loaded again after a failed load (no retry is documented)");
    } else {
      s.Breach("fx_doomed answered 0x%08lX", static_cast<unsigned long>(hr));
    }
  }
}

void LibraryFaults(Soak& s, int) {
  const std::wstring dir = s.AppDir();
  DWORD start = GetTickCount();
  while (s.Checkpoint()) {
    s.Nap(200 + Soak::Random() % 300);
    // fx_counted replaced by a copy of itself, loaded or not.
    std::wstring tmp = dir + L"fx_counted.tmp";
    // (Refused while the library is mapped; only replacements that took count.)
    if (CopyFileW((dir + L"fx_counted.bak").c_str(), tmp.c_str(), FALSE)) {
      if (MoveFileExW(tmp.c_str(), (dir + L"fx_counted.dll").c_str(), MOVEFILE_REPLACE_EXISTING)) {
        s.counts().libFaults++;
        s.counts().libFaultsAnswered++;  // the activator's class objects keep coming (else a breach)
      } else {
        DeleteFileW(tmp.c_str());
      }
    }
    // fx_doomed deleted a few seconds in, put back later.
    DWORD elapsed = GetTickCount() - start;
    if (g_doomedState.load() == 0 && elapsed > 3000) {
      g_doomedState = 1;  // before the file goes: an activation may fail from then on
      if (DeleteFileW((dir + L"fx_doomed.dll").c_str())) s.counts().libFaults++;
      else g_doomedState = 0;
    } else if (g_doomedState.load() == 1 && g_doomedFailed.load()) {
      if (CopyFileW((dir + L"fx_doomed.bak").c_str(), (dir + L"fx_doomed.dll").c_str(), FALSE)) g_doomedState = 2;
    }
  }
}

void FileFaults(Soak& s, int) {
  const std::wstring bad = ModuleDir(names::kBadModule);
  const std::wstring settings = s.AppDir() + L"languages\\settings.xml";
  unsigned step = 0;
  IID readerIid = IID_II18NReader;
  GUID readerClass = {0x9C3444B6, 0xE1D6, 0x4EDD, {0x91, 0xFF, 0x22, 0x1C, 0x20, 0x97, 0x09, 0xAC}};
  // A reader of the broken folder outside the instance table, so that no
  // locale switch reaches it: what it answers depends on the files only.
  auto freshReader = [&](const wchar_t* locale) {
    ComPtr<II18NReader> reader;
    if (s.core()->OxCreateInstance(&readerClass, nullptr, &readerIid, reader.ReceiveVoid()) != S_OK || !reader) {
      s.Breach("a reader could not be made");
      return reader;
    }
    reader->Initialize(Bstr(bad));
    reader->SetLocale(Bstr(locale));
    return reader;
  };
  // All ids answered with text (true) or all by themselves (false).
  std::wstring seen;  // the first answer that was not as documented
  auto answers = [&](II18NReader* reader, bool withText) {
    for (int i = 0; i < names::kStrings; ++i) {
      BSTR text = nullptr;
      HRESULT hr = reader->get_String(Bstr(L"s" + std::to_wstring(i)), &text);
      bool ok = withText ? (hr == S_OK && text && std::wstring(text) == names::LocaleText(L"en", i))
                         : (hr == S_FALSE && text && std::wstring(text) == L"s" + std::to_wstring(i));
      if (!ok) seen = L"s" + std::to_wstring(i) + L": " + std::to_wstring(hr) + L" \"" + (text ? text : L"") + L"\"";
      SysFreeString(text);
      if (!ok) return false;
    }
    return true;
  };
  auto restore = [&] {
    const std::wstring dat = bad + L"en.dat";
    SetFileAttributesW(dat.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(dat.c_str());
    bool ok = Retry([&] { return DeleteFileW(dat.c_str()) || GetFileAttributesW(dat.c_str()) == INVALID_FILE_ATTRIBUTES; });
    for (const wchar_t* locale : {L"en", L"fr"}) {
      const std::wstring xml = bad + locale + L".locale";
      ok = ok && Retry([&] { return oxtest::WriteTextFile(xml, names::LocaleXml(locale, locale[0] == L'f')); }) &&
           Retry([&] { return Touch(xml, -10); });
    }
    if (!ok) s.Breach("i18n: the broken folder could not be restored");
  };
  while (s.Checkpoint()) {
    ++step;
    unsigned kind = step % 7;
    seen.clear();
    s.counts().fileFaults++;
    bool answered = false;
    switch (kind) {
      case 0: {  // a truncated .dat newer than its source: rebuilt whole from the source
        ComPtr<II18NReader> warm = freshReader(L"en");  // the .dat is there
        std::wstring dat = bad + L"en.dat";
        if (warm && Retry([&] { return Truncate(dat); })) {
          ComPtr<II18NReader> reader = freshReader(L"en");
          // (Its rewrite fails while another reader has it open: the table in
          // memory answers, the file is whole again after a later rebuild.)
          answered = reader && answers(reader.Get(), true);
        } else {
          s.Breach("i18n: en.dat could not be truncated");
        }
        break;
      }
      case 1:
      case 2: {  // the .locale corrupted or truncated, newer than the .dat
        ComPtr<II18NReader> warm = freshReader(L"en");
        const std::wstring xml = bad + L"en.locale";
        if (!Retry([&] {
              return kind == 1 ? oxtest::WriteTextFile(xml, "<locale><Strings><String id=\"s0\">broken") : Truncate(xml);
            }) || !Retry([&] { return Touch(xml, 5); }))
          s.Breach("i18n: en.locale could not be broken");
        ComPtr<II18NReader> reader = freshReader(L"en");
        answered = reader && answers(reader.Get(), false) && DatWhole(bad + L"en.dat");
        break;
      }
      case 3:
      case 4: {  // the .dat cannot be written: the rebuilt table is used all the same
        ComPtr<II18NReader> warm = freshReader(L"en");
        std::wstring dat = bad + L"en.dat";
        if (kind == 3) {
          SetFileAttributesW(dat.c_str(), FILE_ATTRIBUTE_READONLY);
        } else {
          Retry([&] { return DeleteFileW(dat.c_str()) != FALSE; });
          CreateDirectoryW(dat.c_str(), nullptr);
        }
        if (!Retry([&] { return Touch(bad + L"en.locale", 5); })) s.Breach("i18n: en.locale could not be touched");
        s.counts().writeFaults++;
        if (Unwritable(dat)) s.counts().writeFaultsEffective++;
        ComPtr<II18NReader> reader = freshReader(L"en");
        answered = reader && answers(reader.Get(), true);
        break;
      }
      case 5: {  // settings.xml read-only, or a folder in its place
        s.counts().writeFaults++;
        if (step % 2) {
          SetFileAttributesW(settings.c_str(), FILE_ATTRIBUTE_READONLY);
        } else {
          DeleteFileW(settings.c_str());
          CreateDirectoryW(settings.c_str(), nullptr);
        }
        if (Unwritable(settings)) s.counts().writeFaultsEffective++;
        s.Nap(100 + Soak::Random() % 200);  // the switcher's SetLocale must still answer S_OK
        SetFileAttributesW(settings.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryW(settings.c_str());
        answered = true;
        break;
      }
      default: {  // the configuration file broken while in use
        AcquireSRWLockExclusive(&g_badLock);
        std::wstring path = ConfigPath(names::kConfigs);
        unsigned which = (step / 7) % 3;
        // The state changes only with the file (a change can fail while the
        // file is held elsewhere).
        if (which == 0 && Truncate(path)) g_badState = BadState::kTruncated;
        else if (which == 1 && oxtest::WriteTextFile(path, "<config><name>config 99</name><end>comp")) g_badState = BadState::kGarbage;
        else if (which == 2 && DeleteFileW(path.c_str())) g_badState = BadState::kMissing;
        g_badAnswered = false;
        ReleaseSRWLockExclusive(&g_badLock);
        s.Nap(100 + Soak::Random() % 200);
        AcquireSRWLockExclusive(&g_badLock);
        if (!Retry([&] { return oxtest::WriteTextFile(path, names::ConfigXml(99)); })) s.Breach("config: bad.xml could not be restored");
        g_badState = BadState::kGood;
        ReleaseSRWLockExclusive(&g_badLock);
        answered = true;  // each call on it counted its own answer
        break;
      }
    }
    if (kind <= 4) {
      if (answered) s.counts().fileFaultsAnswered++;
      else s.Breach("i18n: fault %u on the broken folder not answered as documented (%ls)", kind, seen.c_str());
      restore();
    }
    s.Nap(50 + Soak::Random() % 100);
  }
  restore();
}

bool Drain(Soak&) { return true; }

void Finish(Soak& s) {
  // Every language folder's tables rebuilt where missing, then each ".dat"
  // and "settings.xml" must be whole.
  SetFileAttributesW((s.AppDir() + L"languages\\settings.xml").c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW((s.AppDir() + L"languages\\settings.xml").c_str());
  for (const wchar_t* locale : {L"fr", L"en"}) g_i18n->SetLocale(Bstr(locale));
  for (const std::wstring& dir : {s.AppDir() + L"languages\\", ModuleDir(names::kGoodModule), ModuleDir(names::kBadModule)})
    for (const wchar_t* locale : {L"en", L"fr"}) {
      std::wstring dat = dir + locale + L".dat";
      if (GetFileAttributesW(dat.c_str()) != INVALID_FILE_ATTRIBUTES && !DatWhole(dat))
        s.Breach("%ls is not whole", dat.c_str());
    }
  ComPtr<IXParam> x;
  if (s.core()->OxCreateXParam(x.Receive()) == S_OK && x) {
    if (x->FromXmlFile(Bstr(s.AppDir() + L"languages\\settings.xml")) != S_OK) {
      s.Breach("settings.xml is not a whole document");
    } else {
      BSTR selected = nullptr;
      if (x->get_Bstr(Bstr(L"selected"), &selected) != S_OK || !selected ||
          (std::wcscmp(selected, L"en") != 0 && std::wcscmp(selected, L"fr") != 0))
        s.Breach("settings.xml does not hold a locale");
      SysFreeString(selected);
    }
  }
}

void Teardown(Soak&) {
  g_pinned.clear();
  g_i18n.Reset();
  g_config.Reset();
}

}  // namespace services
}  // namespace soak
