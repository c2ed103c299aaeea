/*
 * Runs the demo's main window: its texts, clock, prime count, class list and bus traffic. Open has
 * the user-interface thread run Create; after that, other threads reach the window through Later
 * or through bus handlers registered for that thread, so its fields are used without a lock.
 * Locale changes and work progress arrive as bus messages: SelectLocale just sets the locale, and
 * the handler calls ApplyTexts. Close takes the handlers off the bus and drops the clock before
 * destroying the window; WM_NCDESTROY then clears window_, which late callbacks test, and signals
 * closed_.
 */
#include "DemoWindow.h"

#include <commctrl.h>

#include <cwchar>

#include "Console.h"
#include "DemoControls.h"
#include "RegistryClasses.h"
#include "comkit/Bstr.h"

namespace demo {

namespace {

using comkit::Bstr;
using comkit::ComPtr;
namespace tasks = oxcore::tasks;

constexpr int kMargin = 12;
constexpr int kLeftWidth = 380;
constexpr int kDefaultWidth = 980, kDefaultHeight = 640;
constexpr size_t kTrafficRows = 400;  // the oldest rows go first

bool EndsWith(const std::wstring& text, const wchar_t* end) {
  const size_t n = std::wcslen(end);
  // The size test comes first because size() - n is unsigned and would wrap for a text shorter
  // than the ending.
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

std::wstring Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  wchar_t text[16];
  std::swprintf(text, 16, L"%02u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
  return text;
}

// Gives 0 for a null parameter or one that is not an IXParam, so a caller cannot tell that from a
// stored 0.
long LongOf(IUnknown* parameter, const wchar_t* name) {
  ComPtr<IXParam> param;
  long value = 0;
  if (parameter && SUCCEEDED(parameter->QueryInterface(IID_IXParam, param.ReceiveVoid())))
    param->get_Long(Bstr(name), &value);
  return value;
}

std::wstring BstrOf(IUnknown* parameter, const wchar_t* name) {
  ComPtr<IXParam> param;
  Bstr value;
  if (parameter && SUCCEEDED(parameter->QueryInterface(IID_IXParam, param.ReceiveVoid())))
    param->get_Bstr(Bstr(name), value.Receive());
  return value.Str();
}

HFONT MessageFont(int scale100, int weight) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTW font{};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) font = metrics.lfMessageFont;
  else GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  // A height of 0 would stay 0 however it is scaled. Negative heights are character heights and
  // keep their sign: -12 at 140 percent is -1680 / 100 = -16.
  if (font.lfHeight == 0) font.lfHeight = -12;
  font.lfHeight = font.lfHeight * scale100 / 100;
  font.lfWeight = weight;
  return CreateFontIndirectW(&font);
}

}  // namespace

// Queues f for the user-interface thread and returns without waiting. The task holds the window
// weakly, so a waiting call does not prolong its life; when it runs, the locked pointer keeps the
// object alive until f returns, and the window_ test skips a window already destroyed.
template <class F>
void DemoWindow::Later(const std::weak_ptr<DemoWindow>& weak, F f) {
  tasks::queue_gui_task(
      0,
      [weak, f] {
        std::shared_ptr<DemoWindow> self = weak.lock();
        if (self && self->window_) f(*self);
      },
      tasks::gui_hwnd(), false);
}

// Both events are manual-reset and start unsignalled: closed_ stays set for whoever waits later,
// while resultShown_ is reset by StartWork.
DemoWindow::DemoWindow(IOxCore* core, const std::wstring& appDirectory)
    : core_(core),
      appDirectory_(appDirectory),
      resultShown_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      closed_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// WM_SETFONT does not pass ownership to the controls, so the fonts are deleted here. The tests
// cover a Create that failed before making them.
DemoWindow::~DemoWindow() {
  if (font_) DeleteObject(font_);
  if (titleFont_) DeleteObject(titleFont_);
  CloseHandle(resultShown_);
  CloseHandle(closed_);
}

std::shared_ptr<DemoWindow> DemoWindow::Open(IOxCore* core, const std::wstring& appDirectory) {
  HWND gui = tasks::gui_hwnd();
  if (!core || !gui) return nullptr;
  // The shared_ptr must own the object before Create runs, because Create and RegisterHandlers
  // call shared_from_this.
  std::shared_ptr<DemoWindow> window(new DemoWindow(core, appDirectory));
  bool created = false;
  // The last argument makes the call wait for the task. Without that, the lambda's references to
  // these locals would dangle and created would be read too early.
  if (!tasks::queue_gui_task(0, [&window, &created] { created = window->Create(); }, gui, true) || !created)
    return nullptr;
  return window;
}

// Turns a locale id into its menu command: the third entry gives 2002. A result of 0 means the id
// is not in the menu, and cannot clash because commands start at 2000.
int DemoWindow::LocaleCommand(const std::wstring& locale) const {
  for (size_t i = 0; i < locales_.size(); ++i)
    if (locales_[i] == locale) return kLocaleCommandFirst + static_cast<int>(i);
  return 0;
}

// Runs on the user-interface thread.
bool DemoWindow::Create() {
  // Set first, since RegisterHandlers copies it to tell this thread from others.
  uiThread_ = GetCurrentThreadId();
  if (FAILED(core_->OxGetMsgBus(bus_.Receive())) || FAILED(core_->OxGetI18N(i18n_.Receive())) ||
      FAILED(i18n_->GetReader(Bstr(L"app"), reader_.Receive())) || !reader_) {
    Say("window: the bus or the strings are not available");
    return false;
  }
  core_->OxGetConfigueFileManager(config_.Receive());
  placement_.reset(new WindowPlacement(core_.Get(), config_.Get(), appDirectory_ + L"demo.xml"));

  // Registers the progress bar and list view classes, which CreateControls needs.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  // Windows expects a system colour index plus one here, so that index 0 is not mistaken for a
  // null brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // fails harmlessly when a window was opened before

  RECT r{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};
  int width = kDefaultWidth, height = kDefaultHeight;
  if (placement_->Stored(&r)) {
    width = r.right - r.left;
    height = r.bottom - r.top;
    Say("window: size and position from demo.xml: %ldx%ld at %ld,%ld", static_cast<long>(width),
        static_cast<long>(height), static_cast<long>(r.left), static_cast<long>(r.top));
  } else {
    // Centres the default size: on a 1920x1080 screen the corner is at 470,220. On an
    // 800-pixel-wide screen left would be -90, so it is raised to 0 to keep the top left corner
    // visible.
    r.left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    r.top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    Say("window: no size and position in demo.xml yet, %dx%d in the middle of the screen", width, height);
  }
  menu_ = CreateMenu();
  languageMenu_ = CreatePopupMenu();
  // The popup must stay at position 0 of the bar: ApplyTexts replaces this title by position.
  AppendMenuW(menu_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(languageMenu_), L"Language");
  // The last argument hands this object to WindowProc, which stores it at WM_NCCREATE. window_ is
  // still null until the call returns, so messages sent during creation get default handling.
  window_ = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, r.left, r.top, width, height,
                            nullptr, menu_, instance, this);
  if (!window_) {
    // Read at once, before another API call can overwrite it.
    DWORD error = GetLastError();
    // No window took the menu over, so it is freed here; destroying the bar destroys its popup
    // too.
    DestroyMenu(menu_);
    menu_ = languageMenu_ = nullptr;
    Say("window: not opened (CreateWindowEx error %lu: is there a display?)", static_cast<unsigned long>(error));
    return false;
  }
  // The order matters from here: CreateControls hands out the fonts, BuildLanguageMenu fills
  // locales_ for the check mark, and ApplyTexts and Layout need the controls to exist.
  font_ = MessageFont(100, FW_NORMAL);
  titleFont_ = MessageFont(140, FW_BOLD);
  CreateControls();
  BuildLanguageMenu();
  FillRegistry();
  // Not fatal: the window opens with the handlers that did register.
  if (!RegisterHandlers()) Say("window: a bus handler could not be registered");

  // Without a chosen locale, the saved choice or the system's.
  Bstr current;
  if (SUCCEEDED(i18n_->GetLocale(current.Receive())) && current.Length() == 0) i18n_->SetLocale(Bstr(L""));
  ApplyTexts();
  Layout();
  Tick();
  // The timer task holds the window weakly and passes the tick on through Later, because the task
  // itself need not run on this thread.
  std::weak_ptr<DemoWindow> weak = shared_from_this();
  clock_ = tasks::queue_timerex_task([weak] { Later(weak, [](DemoWindow& self) { self.Tick(); }); }, 1000, false);

  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
  Say("window: opened on the host's user-interface thread (thread %lu), clock ticking every second",
      static_cast<unsigned long>(uiThread_));
  // Sent after RegisterHandlers, so that the traffic list can show it.
  Publish(L"demo.window.opened", nullptr);
  Publish(L"demo.diary.private", nullptr);  // the demo's filter stops it
  return true;
}

// Creates the children empty and at a dummy 10x10 size; ApplyTexts and Layout give them their
// texts and places. A new control needs a row here and one in Layout.
void DemoWindow::CreateControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  struct Spec {
    int id;
    const wchar_t* windowClass;
    DWORD style;
    DWORD exStyle;
  };
  const Spec specs[] = {
      {kGreeting, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kUntranslated, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kClockLabel, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kClock, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kWork, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0},
      {kProgress, PROGRESS_CLASSW, PBS_SMOOTH, 0},
      {kCounter, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kResult, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kRegistryLabel, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kRegistry, WC_LISTVIEWW, LVS_REPORT | LVS_NOSORTHEADER | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE},
      {kTrafficLabel, L"STATIC", SS_LEFT | SS_NOPREFIX, 0},
      {kTraffic, WC_LISTVIEWW, LVS_REPORT | LVS_NOSORTHEADER | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE},
  };
  for (const Spec& s : specs) {
    // For a child window the menu argument carries the control's id, which GetDlgItem later looks
    // up.
    HWND control = CreateWindowExW(s.exStyle, s.windowClass, L"", WS_CHILD | WS_VISIBLE | s.style, 0, 0, 10, 10,
                                   window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)), instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(s.id == kGreeting ? titleFont_ : font_), FALSE);
  }
  // The range equals the number of work items, so done_ serves directly as the position.
  SendDlgItemMessageW(window_, kProgress, PBM_SETRANGE32, 0, kWorkItems);
  const struct {
    int id;
    int widths[4];
  } lists[] = {{kRegistry, {170, 170, 0, 0}}, {kTraffic, {70, 200, 80, 70}}};
  for (const auto& list : lists) {
    SendDlgItemMessageW(window_, list.id, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // A zero width ends a list's columns: the registry gets two, the traffic list four.
    for (int c = 0; c < 4 && list.widths[c]; ++c) {
      LVCOLUMNW column{};
      column.mask = LVCF_WIDTH | LVCF_TEXT;
      column.cx = list.widths[c];
      column.pszText = const_cast<wchar_t*>(L"");
      SendDlgItemMessageW(window_, list.id, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
    }
  }
}

// Splits the newline-separated ids and adds a menu entry for each non-empty one. For "en\nfr" the
// commands are 2000 and 2001. The position in locales_ has to match the command number, since
// LocaleCommand and SelectLocale convert between them.
void DemoWindow::BuildLanguageMenu() {
  Bstr all;
  if (FAILED(i18n_->GetAllLocale(all.Receive()))) return;
  const std::wstring list = all.Str();
  for (size_t start = 0, end; start < list.size(); start = end + 1) {
    end = list.find(L'\n', start);
    // The last id may have no newline after it; start then becomes size + 1 and the loop ends.
    if (end == std::wstring::npos) end = list.size();
    std::wstring id = list.substr(start, end - start);
    if (id.empty()) continue;
    USHORT langId = 0;
    Bstr style, description;
    i18n_->GetLocaleInfo(Bstr(id), &langId, style.Receive(), description.Receive());
    // A description "French" with id "fr" is shown as "French (fr)"; without a description the id
    // stands alone.
    const std::wstring label = description.Length() ? description.Str() + L" (" + id + L")" : id;
    // The size is read before push_back below, so it is the index this id is about to get.
    AppendMenuW(languageMenu_, MF_STRING, kLocaleCommandFirst + locales_.size(), label.c_str());
    locales_.push_back(id);
  }
}

void DemoWindow::FillRegistry() {
  std::vector<RegisteredClass> classes = RegistryClasses(config_.Get(), appDirectory_ + L"runtime.xml");
  HWND list = GetDlgItem(window_, kRegistry);
  for (size_t i = 0; i < classes.size(); ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    // The list view copies the text during the message, so pointers into classes need to last just
    // for the call.
    item.pszText = const_cast<wchar_t*>(classes[i].name.c_str());
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 1;
    item.pszText = const_cast<wchar_t*>(classes[i].library.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
  }
  Say("window: %u classes in the registry (runtime.xml)", static_cast<unsigned>(classes.size()));
}

// Builds four handlers and registers them under five ids. Their lambdas hold the window weakly:
// the window keeps the handlers in registrations_, so a strong pointer back would form a cycle and
// neither side would be freed.
bool DemoWindow::RegisterHandlers() {
  std::weak_ptr<DemoWindow> weak = shared_from_this();
  // Copied so that the row lambda, which may run on another thread, reads no field of the window.
  const DWORD uiThread = uiThread_;
  // Each arriving message becomes a row, added later on this thread.
  auto row = [weak, uiThread](const std::wstring& id, bool filtered) {
    wchar_t thread[24];
    const DWORD self = GetCurrentThreadId();
    if (self == uiThread) std::swprintf(thread, 24, L"UI");
    else std::swprintf(thread, 24, L"0x%04lx", static_cast<unsigned long>(self));
    // Time and thread are taken here, on the delivering thread; inside Later they would describe
    // the user-interface thread and a later moment.
    TrafficRow r{Now(), id, thread, filtered};
    Later(weak, [r](DemoWindow& w) { w.AddTraffic(r); });
  };
  auto make = [this](OnBusMsg onMsg) {
    ComPtr<CBusHandler> handler;
    // The result is not examined here; a handler that could not be made stays null and is caught
    // by the test below.
    oxcore::CreateMsgHandler(core_.Get(), &handler, std::move(onMsg));
    return handler;
  };
  ComPtr<CBusHandler> monitor = make([row](const std::wstring& id, IUnknown*, VARIANT_BOOL*) { row(id, false); });
  ComPtr<CBusHandler> privacy = make([row](const std::wstring& id, IUnknown*, VARIANT_BOOL* filtered) {
    // Other ids pass without a row from this filter; the monitor records those.
    // "demo.diary.private" is stopped and gets its row here, marked as filtered.
    if (!EndsWith(id, L".private")) return;
    *filtered = VARIANT_TRUE;
    row(id, true);
  });
  // Both run on this thread: the texts follow the locale as soon as it has
  // changed, and the progress comes one item at a time.
  ComPtr<CBusHandler> locale = make([weak](const std::wstring&, IUnknown* parameter, VARIANT_BOOL*) {
    // Locked again on delivery, because the window may have closed since the message was sent.
    std::shared_ptr<DemoWindow> self = weak.lock();
    if (!self || !self->window_) return;
    Say("  ox.i18n.locale.changed %s -> %s: texts updated on the UI thread",
        Utf8(BstrOf(parameter, L"OldLocale")).c_str(), Utf8(BstrOf(parameter, L"NewLocale")).c_str());
    self->ApplyTexts();
  });
  ComPtr<CBusHandler> progress = make([weak](const std::wstring&, IUnknown* parameter, VARIANT_BOOL*) {
    std::shared_ptr<DemoWindow> self = weak.lock();
    if (self && self->window_) self->OnProgress(LongOf(parameter, L"job"), LongOf(parameter, L"count"));
  });
  if (!monitor || !privacy || !locale || !progress) return false;

  struct Plan {
    const wchar_t* id;
    ComPtr<CBusHandler> handler;
    bool filter, onUiThread, synchronous;
  };
  // The monitor is listed twice, once per prefix, and so has two registrations to undo. It and the
  // filter run on whichever thread delivers; the locale and progress handlers touch controls and
  // must run on the user-interface thread.
  const Plan plan[] = {
      {L"demo.", privacy, true, false, false},
      {L"demo.", monitor, false, false, false},
      {L"ox.", monitor, false, false, false},
      {L"ox.i18n.locale.changed", locale, false, true, true},
      {kWorkProgressMsg, progress, false, true, false},
  };
  bool ok = true;
  for (const Plan& p : plan) {
    const VARIANT_BOOL ui = p.onUiThread ? VARIANT_TRUE : VARIANT_FALSE;
    const VARIANT_BOOL sync = p.synchronous ? VARIANT_TRUE : VARIANT_FALSE;
    HRESULT hr = p.filter ? bus_->RegFilter(Bstr(p.id), p.handler.Get(), ui, sync)
                          : bus_->RegReceiver(Bstr(p.id), p.handler.Get(), ui, sync);
    // The bus holds handlers weakly, so this entry is what keeps one alive. The id is stored with
    // it because Close must unregister under the same id. A failure does not stop the remaining
    // registrations.
    if (SUCCEEDED(hr)) registrations_.push_back({p.id, p.handler});
    else ok = false;
  }
  return ok;
}

// Places the controls in two columns: a fixed left one and a right one that takes the remaining
// width. The right column starts at 12 + 380 + 24 = 416, so a client width of 964 leaves 964 - 416
// - 12 = 536. Widths and heights that depend on the client area have floors of 120 and 60, so a
// small or minimised window does not give negative sizes.
void DemoWindow::Layout() {
  RECT client;
  GetClientRect(window_, &client);
  const int w = client.right, h = client.bottom;
  const int left = kMargin, right = kMargin + kLeftWidth + 2 * kMargin;
  const int rightWidth = w - right - kMargin > 120 ? w - right - kMargin : 120;
  const struct {
    int id, x, y, width, height;
  } places[] = {
      {kGreeting, left, kMargin, kLeftWidth, 44},  // room for a translation on two lines
      {kUntranslated, left, 62, kLeftWidth, 20},
      {kClockLabel, left, 94, 110, 20},
      {kClock, left + 120, 94, 120, 20},
      {kWork, left, 126, 130, 30},
      {kProgress, left, 166, kLeftWidth, 20},
      {kCounter, left, 192, kLeftWidth, 20},
      {kResult, left, 216, kLeftWidth, 40},
      {kRegistryLabel, left, 266, kLeftWidth, 20},
      {kRegistry, left, 288, kLeftWidth, h - 288 - kMargin > 60 ? h - 288 - kMargin : 60},
      {kTrafficLabel, right, kMargin, rightWidth, 20},
      {kTraffic, right, kMargin + 22, rightWidth, h - 2 * kMargin - 22 > 60 ? h - 2 * kMargin - 22 : 60},
  };
  for (const auto& p : places) MoveWindow(GetDlgItem(window_, p.id), p.x, p.y, p.width, p.height, TRUE);
}

// Asks the reader anew on each call and caches nothing, so calling it again after a locale change
// is enough to get the new text.
std::wstring DemoWindow::Text(const wchar_t* id) const {
  Bstr text;
  reader_->get_String(Bstr(id), text.Receive());
  return text.Str();
}

void DemoWindow::SetText(int control, const std::wstring& text) {
  SetWindowTextW(GetDlgItem(window_, control), text.c_str());
}

void DemoWindow::SetColumn(int control, int column, const std::wstring& text) {
  LVCOLUMNW c{};
  // With just the text flag set, the column keeps its width.
  c.mask = LVCF_TEXT;
  c.pszText = const_cast<wchar_t*>(text.c_str());
  SendDlgItemMessageW(window_, control, LVM_SETCOLUMNW, column, reinterpret_cast<LPARAM>(&c));
}

// Every text of the window, menu included, from the string reader.
void DemoWindow::ApplyTexts() {
  SetWindowTextW(window_, Text(L"demo.title").c_str());
  SetText(kGreeting, Text(L"demo.greeting"));
  SetText(kUntranslated, Text(L"demo.untranslated"));
  SetText(kClockLabel, Text(L"demo.clock"));
  SetText(kWork, Text(L"demo.work"));
  SetText(kRegistryLabel, Text(L"demo.registry"));
  SetColumn(kRegistry, 0, Text(L"demo.registry.class"));
  SetColumn(kRegistry, 1, Text(L"demo.registry.library"));
  SetText(kTrafficLabel, Text(L"demo.traffic"));
  SetColumn(kTraffic, 0, Text(L"demo.traffic.time"));
  SetColumn(kTraffic, 1, Text(L"demo.traffic.id"));
  SetColumn(kTraffic, 2, Text(L"demo.traffic.thread"));
  SetColumn(kTraffic, 3, Text(L"demo.traffic.filtered"));
  // Kept in named strings because the loop passes pointers into them to the list view.
  const std::wstring yes = Text(L"demo.traffic.yes"), no = Text(L"demo.traffic.no");
  HWND traffic = GetDlgItem(window_, kTraffic);
  // Rows already listed hold the old language's yes or no and are rewritten. This relies on row i
  // of the list being traffic_[i], which AddTraffic maintains.
  for (size_t i = 0; i < traffic_.size(); ++i) {
    LVITEMW item{};
    item.iSubItem = 3;
    item.pszText = const_cast<wchar_t*>(traffic_[i].filtered ? yes.c_str() : no.c_str());
    SendMessageW(traffic, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
  }
  // Rebuilds counter and result from the stored state, so switching language during the work loses
  // no progress.
  ShowResult();

  const std::wstring language = Text(L"demo.menu.language");
  ModifyMenuW(menu_, 0, MF_BYPOSITION | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(languageMenu_),
              language.c_str());
  Bstr current;
  i18n_->GetLocale(current.Receive());
  const int command = LocaleCommand(current.Str());
  // A locale that is not in the menu leaves the check mark as it was. With three locales the radio
  // group runs from 2000 to 2002.
  if (command && !locales_.empty())
    CheckMenuRadioItem(languageMenu_, kLocaleCommandFirst, kLocaleCommandFirst + static_cast<int>(locales_.size()) - 1,
                       command, MF_BYCOMMAND);
  // Windows does not repaint a changed menu bar by itself.
  DrawMenuBar(window_);
}

void DemoWindow::ShowResult() {
  wchar_t counter[32];
  std::swprintf(counter, 32, L"%u / %u", done_, kWorkItems);
  SetText(kCounter, counter);
  switch (workState_) {
    case WorkState::kIdle:
      SetText(kResult, Text(L"demo.work.idle"));
      break;
    case WorkState::kRunning:
      SetText(kResult, Text(L"demo.work.running"));
      break;
    case WorkState::kDone:
      SetText(kResult, Text(L"demo.work.result") + L" " + std::to_wstring(primes_));
      break;
  }
}

void DemoWindow::SelectLocale(int command) {
  // A command below 2000 would wrap to a huge index, so the one test below rejects both ends of
  // the range.
  const size_t index = static_cast<size_t>(command - kLocaleCommandFirst);
  if (index >= locales_.size()) return;
  // The runtime switches every reader, then announces the change; the
  // texts change in this window's receiver.
  HRESULT hr = i18n_->SetLocale(Bstr(locales_[index]));
  Say("window: SetLocale(%s) hr = 0x%08lX", Utf8(locales_[index]).c_str(), static_cast<unsigned long>(hr));
}

// Starts a job unless one is running. The new job_ number lets OnProgress tell this job's messages
// from those of an earlier one that arrive late.
void DemoWindow::StartWork() {
  if (workState_ == WorkState::kRunning) return;
  // Reset before the work starts, so that a waiter does not take the previous result for the new
  // one.
  ResetEvent(resultShown_);
  workState_ = WorkState::kRunning;
  ++job_;
  done_ = primes_ = 0;
  SendDlgItemMessageW(window_, kProgress, PBM_SETPOS, 0, 0);
  EnableWindow(GetDlgItem(window_, kWork), FALSE);
  ShowResult();
  Publish(L"demo.work.started", nullptr);
  // Items can finish on the pool while Start is still queueing. Their progress handler is
  // registered for this thread, so OnProgress and this assignment do not race.
  queued_ = work_.Start(job_, core_.Get(), bus_.Get());
  Say("work: %u work items queued on the system pool (primes below %u)", queued_, kWorkLimit);
  // With nothing queued, no progress message would come to end the job, so the state and the
  // button are restored here.
  if (queued_ == 0) {
    workState_ = WorkState::kIdle;
    EnableWindow(GetDlgItem(window_, kWork), TRUE);
    ShowResult();
  }
}

void DemoWindow::OnProgress(long job, long count) {
  // Drops messages from an earlier job and those that arrive when no job is running; counting them
  // would spoil done_ and primes_.
  if (job != job_ || workState_ != WorkState::kRunning) return;
  ++done_;
  primes_ += static_cast<unsigned>(count);
  SendDlgItemMessageW(window_, kProgress, PBM_SETPOS, done_, 0);
  // Compared with the number really queued: if 18 items were queued, the 18th message ends the
  // job.
  if (done_ == queued_) {
    workState_ = WorkState::kDone;
    EnableWindow(GetDlgItem(window_, kWork), TRUE);
    Say("work: %u items done, %u primes below %u", done_, primes_, kWorkLimit);
    ComPtr<IXParam> result;
    // If no parameter object can be made, the message still goes out, with a null parameter.
    if (SUCCEEDED(core_->OxCreateXParam(result.Receive())) && result)
      result->put_Long(Bstr(L"count"), static_cast<long>(primes_));
    Publish(L"demo.work.finished", result.Get());
    SetEvent(resultShown_);
  }
  ShowResult();
}

// Create also calls this directly, so the clock is not blank until the timer first fires.
void DemoWindow::Tick() { SetText(kClock, Now()); }

void DemoWindow::AddTraffic(const TrafficRow& row) {
  HWND list = GetDlgItem(window_, kTraffic);
  // The vector and the list drop their oldest row together, which keeps their indexes equal. At
  // 400 rows, row 0 goes and the new one becomes row 399.
  if (traffic_.size() >= kTrafficRows) {
    traffic_.erase(traffic_.begin());
    SendMessageW(list, LVM_DELETEITEM, 0, 0);
  }
  traffic_.push_back(row);
  // Needs a name of its own because cells points to it until the loop ends.
  const std::wstring filtered = Text(row.filtered ? L"demo.traffic.yes" : L"demo.traffic.no");
  const std::wstring* cells[] = {&row.time, &row.id, &row.thread, &filtered};
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(traffic_.size() - 1);
  item.pszText = const_cast<wchar_t*>(cells[0]->c_str());
  // The remaining cells and the scrolling use the index the control reports for the new row.
  const LRESULT at = SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  for (int c = 1; c < 4; ++c) {
    item.iSubItem = c;
    item.pszText = const_cast<wchar_t*>(cells[c]->c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, at, reinterpret_cast<LPARAM>(&item));
  }
  SendMessageW(list, LVM_ENSUREVISIBLE, at, FALSE);
}

void DemoWindow::Publish(const wchar_t* id, IXParam* parameter) { bus_->SendMsg(Bstr(id), parameter, nullptr); }

// Closing during the work: the items still queued skip their work, the
// handlers leave the bus, the clock stops at its next firing; the
// application waits for the items on the pool before it returns.
void DemoWindow::Close() {
  WINDOWPLACEMENT place{};
  // GetWindowPlacement fails unless the length is set first.
  place.length = sizeof place;
  if (GetWindowPlacement(window_, &place)) {
    // This is the restored rectangle, even while the window is maximised or minimised, so the
    // saved size is the normal one.
    const RECT& r = place.rcNormalPosition;
    if (placement_->Save(r))
      Say("window: size and position saved to demo.xml (%ldx%ld at %ld,%ld)", static_cast<long>(r.right - r.left),
          static_cast<long>(r.bottom - r.top), static_cast<long>(r.left), static_cast<long>(r.top));
    else Say("window: demo.xml could not be written");
  }
  if (workState_ == WorkState::kRunning) Say("work: cancelled by closing the window (%u of %u items done)", done_, queued_);
  work_.Cancel();
  // Sent while the handlers are still registered and window_ is still valid.
  Publish(L"demo.window.closing", nullptr);
  // Unregistering comes before the clear below, which gives up the references that keep the
  // handlers alive.
  for (const Registration& r : registrations_) bus_->UnregHandler(Bstr(r.id), r.handler.Get());
  registrations_.clear();
  clock_.reset();
  // WM_NCDESTROY is handled inside this call, so window_ is null when it returns.
  DestroyWindow(window_);
}

LRESULT CALLBACK DemoWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    // Stores the pointer given to CreateWindowExW, so that later messages can find their object.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<DemoWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Covers messages before WM_NCCREATE, those sent while CreateWindowExW is still running, and
  // those after WM_NCDESTROY. An early WM_SIZE is thus not laid out, which is why Create calls
  // Layout itself.
  if (!self || !self->window_) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT DemoWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Control ids end at 1012 and locale commands start at 2000, so the two branches cannot
      // overlap.
      if (LOWORD(wParam) == kWork && HIWORD(wParam) == BN_CLICKED) StartWork();
      else if (LOWORD(wParam) >= kLocaleCommandFirst) SelectLocale(LOWORD(wParam));
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // Limits the size of the whole window, frame and menu included, not of the client area.
      info->ptMinTrackSize = POINT{640, 420};
      return 0;
    }
    case WM_CLOSE:
      // Returning 0 without the default handling leaves the destruction to Close, after it has
      // saved the placement and unregistered the handlers.
      Close();
      return 0;
    case WM_NCDESTROY: {
      // The handle is copied because window_ is cleared first, which makes queued Later calls and
      // bus handlers skip this window.
      HWND window = window_;
      window_ = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      Say("window: closed");
      // This may wake the application's thread, which can then release the object, so the code
      // after it uses local values and no members.
      SetEvent(closed_);
      return DefWindowProcW(window, message, wParam, lParam);
    }
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace demo
