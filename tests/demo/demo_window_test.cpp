// The demo's window seen from outside, as a person (or a screen reader)
// sees it: oxhost.exe runs the demo's scripted session in a copy of the
// staged demo directory on a virtual display (the ctest entry starts one),
// and at each step this test reads the window's controls through Win32 -
// WM_GETTEXT, the progress bar's position, the list views' item counts -
// before letting the session go on. It then checks what the session left:
// no window of the demo, the screenshots, the saved window placement.
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DemoControls.h"
#include "TempDir.h"

namespace {

constexpr DWORD kStepWait = 180000;  // ms; the session's own steps give up after 120 s
constexpr DWORD kMessageWait = 10000;

std::string Narrow(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

// The demo's configuration document with a window placement written by hand.
const char kDemoConfig[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<demo>\r\n"
    "\t<greeting>Hello from the demo configuration file</greeting>\r\n"
    "\t<globals>globals.xml</globals>\r\n\t<key>motto</key>\r\n"
    "\t<window><x>40</x><y>30</y><width>900</width><height>600</height></window>\r\n</demo>\r\n";
const RECT kStoredRect{40, 30, 940, 630};

// A copy of the staged demo directory (build/<arch>/demo, beside bin).
bool StageDemo(const oxtest::TempDir& dir) {
  const std::wstring staged = oxtest::ExeDirectory() + L"..\\demo\\";
  if (!oxtest::WriteTextFile(dir.File(L"demo.xml"), kDemoConfig)) return false;
  for (const wchar_t* name : {L"oxhost.exe", L"OxCore.dll", L"xparam.dll", L"zorlog.dll", L"ZkApplication.dll",
                              L"application.xml", L"log.property", L"globals.xml"})
    if (!oxtest::CopyInto(staged + name, dir, name)) return false;
  CreateDirectoryW(dir.File(L"languages").c_str(), nullptr);
  for (const wchar_t* name : {L"en.i18n", L"fr.i18n", L"de.i18n", L"en.locale", L"fr.locale", L"de.locale"})
    if (!oxtest::CopyInto(staged + L"languages\\" + name, dir, std::wstring(L"languages\\") + name)) return false;
  return true;
}

struct WindowSearch {
  DWORD process;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectIfOwned(HWND window, LPARAM p) {
  auto* search = reinterpret_cast<WindowSearch*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process) search->found.push_back(window);
  return TRUE;
}

// The top-level windows of a process.
std::vector<HWND> WindowsOf(DWORD process) {
  WindowSearch search{process, {}};
  EnumWindows(CollectIfOwned, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 127);
  return name;
}

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 511, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, kMessageWait,
                           &copied))
    return L"(no answer)";
  return std::wstring(text, copied);
}

LRESULT Ask(HWND window, UINT message, WPARAM wParam = 0) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, 0, SMTO_NORMAL, kMessageWait, &result)) return -1;
  return static_cast<LRESULT>(result);
}

// What one step showed.
struct Seen {
  int demoWindows = 0;     // top-level windows of the demo's class
  int visibleWindows = 0;  // visible top-level windows of the process
  RECT rect{};
  std::wstring title;
  std::map<int, std::wstring> texts;  // by control id
  LRESULT progress = -1, progressMax = -1, registryRows = -1, trafficRows = -1;
};

Seen Look(DWORD process) {
  Seen seen;
  HWND demo = nullptr;
  for (HWND window : WindowsOf(process)) {
    if (IsWindowVisible(window)) ++seen.visibleWindows;
    if (ClassOf(window) == demo::kWindowClass) {
      ++seen.demoWindows;
      demo = window;
    }
  }
  if (!demo) return seen;
  GetWindowRect(demo, &seen.rect);
  seen.title = TextOf(demo);
  for (int id : {demo::kGreeting, demo::kUntranslated, demo::kClockLabel, demo::kClock, demo::kWork, demo::kCounter,
                 demo::kResult, demo::kRegistryLabel, demo::kTrafficLabel})
    seen.texts[id] = TextOf(GetDlgItem(demo, id));
  seen.progress = Ask(GetDlgItem(demo, demo::kProgress), PBM_GETPOS);
  seen.progressMax = Ask(GetDlgItem(demo, demo::kProgress), PBM_GETRANGE, FALSE);
  seen.registryRows = Ask(GetDlgItem(demo, demo::kRegistry), LVM_GETITEMCOUNT);
  seen.trafficRows = Ask(GetDlgItem(demo, demo::kTraffic), LVM_GETITEMCOUNT);
  return seen;
}

// A 24-bit BMP file as the demo writes it.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned> pixels;  // 0xRRGGBB
};

bool ReadPicture(const std::wstring& path, Picture* picture) {
  std::string bytes;
  if (!oxtest::ReadTextFile(path, &bytes) || bytes.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))
    return false;
  BITMAPFILEHEADER file;
  BITMAPINFOHEADER info;
  memcpy(&file, bytes.data(), sizeof file);
  memcpy(&info, bytes.data() + sizeof file, sizeof info);
  if (file.bfType != 0x4D42 || info.biBitCount != 24 || info.biWidth <= 0 || info.biHeight == 0) return false;
  picture->width = info.biWidth;
  picture->height = info.biHeight < 0 ? -info.biHeight : info.biHeight;
  const size_t stride = (static_cast<size_t>(picture->width) * 3 + 3) & ~static_cast<size_t>(3);
  if (bytes.size() < file.bfOffBits + stride * picture->height) return false;
  picture->pixels.resize(static_cast<size_t>(picture->width) * picture->height);
  for (int y = 0; y < picture->height; ++y) {
    const unsigned char* row = reinterpret_cast<const unsigned char*>(bytes.data()) + file.bfOffBits + stride * y;
    for (int x = 0; x < picture->width; ++x)
      picture->pixels[static_cast<size_t>(y) * picture->width + x] =
          row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
  }
  return true;
}

// Share of the pixels that differ from the most common colour.
double NotBackground(const Picture& p) {
  std::map<unsigned, size_t> counts;
  for (unsigned c : p.pixels) ++counts[c];
  size_t most = 0;
  for (const auto& c : counts) most = c.second > most ? c.second : most;
  return p.pixels.empty() ? 0 : 1.0 - static_cast<double>(most) / p.pixels.size();
}

size_t Colours(const Picture& p) {
  std::map<unsigned, size_t> counts;
  for (unsigned c : p.pixels) ++counts[c];
  return counts.size();
}

// Share of the pixels that differ between two pictures of one size.
double Difference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
  size_t differ = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i];
  return static_cast<double>(differ) / a.pixels.size();
}

// The texts a person reads in each locale. German leaves some to English.
struct LocaleTexts {
  const char* locale;
  const wchar_t *title, *greeting, *untranslated, *clockLabel, *work, *idle, *result, *registry, *traffic;
};
const LocaleTexts kEnglish{"en",
                           L"OxCore demo",
                           L"Hello from the demo application",
                           L"This text exists in English only",
                           L"Time",
                           L"Work",
                           L"Press Work to count primes on the system pool",
                           L"Primes below 2,000,000: 148933",
                           L"Classes in the registry",
                           L"Bus traffic under demo. and ox."};
const LocaleTexts kFrench{"fr",
                          L"Démo OxCore",
                          L"Bonjour de l'application de démonstration",
                          L"This text exists in English only",
                          L"Heure",
                          L"Travail",
                          L"Appuyez sur Travail pour compter les nombres premiers sur le pool du système",
                          L"Nombres premiers inférieurs à 2 000 000 : 148933",
                          L"Classes du registre",
                          L"Messages du bus sous demo. et ox."};
const LocaleTexts kGerman{"de",
                          L"OxCore-Demo",
                          L"Hallo von der Demo-Anwendung",
                          L"This text exists in English only",  // untranslated: English
                          L"Uhrzeit",
                          L"Arbeit",
                          L"Arbeit zählt Primzahlen auf dem Thread-Pool des Systems",
                          L"Primzahlen unter 2.000.000: 148933",
                          L"Classes in the registry",  // untranslated: English
                          L"Busverkehr unter demo. und ox."};

struct Step {
  const char* name;
  const LocaleTexts* texts;  // null: the window has closed
  bool workDone;
};
const Step kSteps[] = {
    {"1-en", &kEnglish, false}, {"2-fr", &kFrench, false}, {"3-fr-work", &kFrench, true},
    {"4-de", &kGerman, true},   {"5-en", &kEnglish, true}, {"closed", nullptr, false},
};

void ExpectTexts(const Step& step, const Seen& seen) {
  SCOPED_TRACE(step.name);
  const LocaleTexts& t = *step.texts;
  ASSERT_EQ(1, seen.demoWindows);
  EXPECT_EQ(Narrow(t.title), Narrow(seen.title));
  const std::map<int, const wchar_t*> expected = {
      {demo::kGreeting, t.greeting},   {demo::kUntranslated, t.untranslated}, {demo::kClockLabel, t.clockLabel},
      {demo::kWork, t.work},           {demo::kRegistryLabel, t.registry},    {demo::kTrafficLabel, t.traffic},
      {demo::kResult, step.workDone ? t.result : t.idle},
      {demo::kCounter, step.workDone ? L"20 / 20" : L"0 / 20"},
  };
  for (const auto& e : expected) EXPECT_EQ(Narrow(e.second), Narrow(seen.texts.at(e.first))) << "control " << e.first;
  EXPECT_EQ(static_cast<LRESULT>(demo::kWorkItems), seen.progressMax);
  EXPECT_EQ(step.workDone ? static_cast<LRESULT>(demo::kWorkItems) : 0, seen.progress);
  EXPECT_TRUE(std::regex_match(Narrow(seen.texts.at(demo::kClock)), std::regex("\\d\\d:\\d\\d:\\d\\d")))
      << Narrow(seen.texts.at(demo::kClock));
  // The registry lists at least the runtime's own classes and the demo's.
  EXPECT_GE(seen.registryRows, 8);
  // Every work item's progress message passed the bus's "demo." receivers.
  if (step.workDone) EXPECT_GE(seen.trafficRows, static_cast<LRESULT>(demo::kWorkItems));
  else EXPECT_GE(seen.trafficRows, 2);
}

class Session {
 public:
  Session() : name_(L"oxdemo-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount())) {
    ready_ = CreateEventW(nullptr, FALSE, FALSE, (name_ + L".ready").c_str());
    go_ = CreateEventW(nullptr, FALSE, FALSE, (name_ + L".go").c_str());
  }
  ~Session() {
    if (process_.hProcess) {
      SetEvent(go_);
      if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 99);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(ready_);
    CloseHandle(go_);
  }

  bool Start(const oxtest::TempDir& dir, const std::wstring& demoArguments) {
    output_ = dir.File(L"oxhost.out");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(output_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = out;
    const std::wstring exe = dir.File(L"oxhost.exe");
    std::wstring command = L"\"" + exe + L"\" -- " + demoArguments;
    BOOL started = CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, dir.Path().c_str(),
                                  &startup, &process_);
    CloseHandle(out);
    return started != FALSE;
  }

  // Waits for the session to reach its next step; false when it ended or
  // stalled instead.
  bool NextStep() {
    HANDLE both[] = {ready_, process_.hProcess};
    return WaitForMultipleObjects(2, both, FALSE, kStepWait) == WAIT_OBJECT_0;
  }
  void GoOn() { SetEvent(go_); }
  const std::wstring& Name() const { return name_; }
  DWORD Process() const { return process_.dwProcessId; }

  // Waits for the host to end; its exit code, or STILL_ACTIVE.
  DWORD Finish() {
    GoOn();
    if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }
  std::string Output() const {
    std::string text;
    oxtest::ReadTextFile(output_, &text);
    return text;
  }

 private:
  std::wstring name_;
  std::wstring output_;
  HANDLE ready_, go_;
  PROCESS_INFORMATION process_{};
};

TEST(DemoWindowTest, TheScriptedSessionShowsTranslatedTextsWorkAndTheClockThenClosesItsWindow) {
  oxtest::TempDir dir;
  ASSERT_TRUE(StageDemo(dir));
  Session session;
  ASSERT_TRUE(session.Start(dir, L"--scripted --observe " + session.Name()));

  std::map<std::string, Seen> seen;
  for (const Step& step : kSteps) {
    ASSERT_TRUE(session.NextStep()) << "the session did not reach step " << step.name << "\n" << session.Output();
    seen[step.name] = Look(session.Process());
    session.GoOn();
  }
  const DWORD exitCode = session.Finish();
  const std::string output = session.Output();
  EXPECT_EQ(0u, exitCode) << output;

  for (const Step& step : kSteps) {
    if (step.texts) ExpectTexts(step, seen[step.name]);
  }
  // The clock moved on between the first and the last step.
  EXPECT_NE(seen["1-en"].texts[demo::kClock], seen["5-en"].texts[demo::kClock]);
  // After the close: no window of the demo, visible or not (the runtime's
  // main GUI window is message-only and not among them).
  EXPECT_EQ(0, seen["closed"].demoWindows);
  EXPECT_EQ(0, seen["closed"].visibleWindows);

  EXPECT_NE(std::string::npos, output.find("scripted session       every step done")) << output;
  EXPECT_NE(std::string::npos, output.find("OxCore demo application: done")) << output;

  // The screenshots: each shows something, and the languages look different.
  Picture english, french, work;
  ASSERT_TRUE(ReadPicture(dir.File(L"screenshots\\demo-1-en.bmp"), &english)) << output;
  ASSERT_TRUE(ReadPicture(dir.File(L"screenshots\\demo-2-fr.bmp"), &french)) << output;
  ASSERT_TRUE(ReadPicture(dir.File(L"screenshots\\demo-3-fr-work.bmp"), &work)) << output;
  for (const Picture* p : {&english, &french, &work}) {
    EXPECT_GE(p->width, 600);
    EXPECT_GE(p->height, 380);
    EXPECT_GT(NotBackground(*p), 0.05);
    EXPECT_GE(Colours(*p), 8u);
  }
  EXPECT_GT(Difference(english, french), 0.003);
  EXPECT_GT(Difference(french, work), 0.001);  // the progress bar, the counter, the result

  // The window opened where the configuration document placed it, and its
  // place went back into the document, written whole.
  const RECT& opened = seen["1-en"].rect;
  EXPECT_EQ(kStoredRect.left, opened.left);
  EXPECT_EQ(kStoredRect.top, opened.top);
  EXPECT_EQ(kStoredRect.right, opened.right);
  EXPECT_EQ(kStoredRect.bottom, opened.bottom);
  std::string config;
  ASSERT_TRUE(oxtest::ReadTextFile(dir.File(L"demo.xml"), &config));
  for (const char* field : {"<x[^>]*>40</x>", "<y[^>]*>30</y>", "<width[^>]*>900</width>", "<height[^>]*>600</height>"})
    EXPECT_TRUE(std::regex_search(config, std::regex(std::string("<window>[\\s\\S]*") + field + "[\\s\\S]*</window>")))
        << field << "\n" << config;
  EXPECT_NE(std::string::npos, config.find("<greeting>Hello from the demo configuration file</greeting>")) << config;
  EXPECT_FALSE(oxtest::FileExists(dir.File(L"demo.xml.new")));
}

// A person presses Work and closes the window at once: the items still
// queued skip their work, the handlers leave the bus, and the host ends
// normally, whether the work was cancelled or had already finished.
TEST(DemoWindowTest, ClosingTheWindowDuringTheWorkEndsCleanly) {
  oxtest::TempDir dir;
  ASSERT_TRUE(StageDemo(dir));
  Session session;
  ASSERT_TRUE(session.Start(dir, L""));
  HWND window = nullptr;
  for (int i = 0; i < 600 && !window; ++i) {
    for (HWND w : WindowsOf(session.Process()))
      if (ClassOf(w) == demo::kWindowClass && IsWindowVisible(w)) window = w;
    if (!window) Sleep(100);
  }
  ASSERT_TRUE(window) << session.Output();
  ASSERT_TRUE(PostMessageW(window, WM_COMMAND, MAKEWPARAM(demo::kWork, BN_CLICKED),
                           reinterpret_cast<LPARAM>(GetDlgItem(window, demo::kWork))));
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  const DWORD exitCode = session.Finish();
  const std::string output = session.Output();
  EXPECT_EQ(0u, exitCode) << output;
  EXPECT_NE(std::string::npos, output.find("work: 20 work items queued")) << output;
  EXPECT_NE(std::string::npos, output.find("window: closed")) << output;
  EXPECT_EQ(std::string::npos, output.find("still running")) << output;
  EXPECT_EQ(std::string::npos, output.find("Unhandled")) << output;
  // The work either was cancelled by the close or had ended before it.
  EXPECT_TRUE(output.find("work: cancelled by closing the window") != std::string::npos ||
              output.find("work: 20 items done") != std::string::npos)
      << output;
  EXPECT_NE(std::string::npos, output.find("OxCore demo application: done")) << output;
}

}  // namespace
