/*
 * Drives the demo window through a fixed list of steps, saving a screenshot after each and
 * optionally pausing for an outside observer. Run sends the window the same WM_COMMAND messages
 * its menu and button would, waits for the work result where a step starts work, then calls Shot
 * and Checkpoint. A failed step makes the final result false but does not stop the later ones,
 * unless the window is gone.
 */
#include "ScriptedSession.h"

#include "Console.h"
#include "DemoControls.h"
#include "Screenshot.h"
#include "oxcore/OxTasks.h"

namespace demo {

namespace {

constexpr DWORD kStepWait = 120000;  // ms; a step that takes longer has failed
constexpr DWORD kPaintWait = 700;    // ms for the display to show what was painted

}  // namespace

ScriptedSession::ScriptedSession(DemoWindow& window, const std::wstring& shotDirectory, const std::wstring& observer)
    : window_(window), shotDirectory_(shotDirectory) {
  CreateDirectoryW(shotDirectory_.c_str(), nullptr);
  if (observer.empty()) return;
  // OpenEventW finds only existing events, so the observer must have created both before this
  // runs. If either is missing, Checkpoint just logs.
  ready_ = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, (observer + L".ready").c_str());
  go_ = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, (observer + L".go").c_str());
  if (!ready_ || !go_) Say("session: no observer named %s; going on without", Utf8(observer).c_str());
}

ScriptedSession::~ScriptedSession() {
  if (ready_) CloseHandle(ready_);
  if (go_) CloseHandle(go_);
}

bool ScriptedSession::Command(WPARAM command, LPARAM control) {
  HWND window = window_.Window();
  DWORD_PTR result = 0;
  // Returns once the window has handled the command; a closed window or a time-out gives false.
  return window && SendMessageTimeoutW(window, WM_COMMAND, command, control, SMTO_NORMAL, kStepWait, &result);
}

bool ScriptedSession::Choose(const wchar_t* locale) {
  const int command = window_.LocaleCommand(locale);
  if (!command) {
    Say("session: no locale %s in the Language menu", Utf8(locale).c_str());
    return false;
  }
  return Command(static_cast<WPARAM>(command), 0);
}

// Repaints the window on its own thread, then gives the display time to show it.
void ScriptedSession::Settle() {
  HWND window = window_.Window();
  oxcore::tasks::queue_gui_task(
      0, [window] { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); },
      oxcore::tasks::gui_hwnd(), true);
  Sleep(kPaintWait);
}

bool ScriptedSession::Shot(const char* name) {
  Settle();
  // The directory is joined as it stands, so it must end in a separator: step "2-fr" gives
  // demo-2-fr.bmp. Widening char by char suits ASCII names only.
  const std::wstring path = shotDirectory_ + L"demo-" + std::wstring(name, name + strlen(name)) + L".bmp";
  if (!SaveScreenshot(window_.Window(), path)) {
    Say("session: the screenshot %s could not be saved", Utf8(path).c_str());
    return false;
  }
  Say("screenshot: %s", Utf8(path).c_str());
  return true;
}

void ScriptedSession::Checkpoint(const char* name) {
  Say("session: step %s", name);
  if (!ready_ || !go_) return;
  SetEvent(ready_);
  // A silent observer costs one full wait at this step but does not fail the session.
  if (WaitForSingleObject(go_, kStepWait) != WAIT_OBJECT_0) Say("session: the observer did not answer; going on");
}

bool ScriptedSession::Run() {
  bool ok = true;
  const struct {
    const char* name;
    const wchar_t* locale;  // null: press Work
  } steps[] = {{"1-en", L"en"}, {"2-fr", L"fr"}, {"3-fr-work", nullptr}, {"4-de", L"de"}, {"5-en", L"en"}};
  for (const auto& step : steps) {
    if (!window_.Window()) return false;  // closed by someone else
    if (step.locale) {
      // The call stands before && ok so that it still runs after an earlier failure.
      ok = Choose(step.locale) && ok;
    } else {
      HWND work = GetDlgItem(window_.Window(), kWork);
      ok = Command(MAKEWPARAM(kWork, BN_CLICKED), reinterpret_cast<LPARAM>(work)) && ok;
      if (WaitForSingleObject(window_.ResultShown(), kStepWait) != WAIT_OBJECT_0) {
        Say("session: no result of the work after %lu ms", static_cast<unsigned long>(kStepWait));
        ok = false;
      }
    }
    ok = Shot(step.name) && ok;
    Checkpoint(step.name);
  }
  // Posted, not sent, so closing goes on in the window's own thread; the Closed event below tells
  // when it is complete.
  if (HWND window = window_.Window()) PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(window_.Closed(), kStepWait) != WAIT_OBJECT_0) {
    Say("session: the window did not close");
    return false;
  }
  Checkpoint("closed");
  return ok;
}

}  // namespace demo
