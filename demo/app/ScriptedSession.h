// The demo's scripted session: from the application's thread it uses the
// window as a person would - the Language menu, the Work button, closing -
// through the window's own messages, waits for what each step shows and
// saves a screenshot of it:
//   1-en      English
//   2-fr      French
//   3-fr-work "Work" pressed, after the result is shown
//   4-de      the third locale, which leaves some texts to English
//   5-en      English again
// then closes the window. An observer (--observe) is let in at each step and
// once more after the window has closed ("closed").
#ifndef OX_DEMO_SCRIPTEDSESSION_H
#define OX_DEMO_SCRIPTEDSESSION_H

#include <windows.h>

#include <string>

#include "DemoWindow.h"

namespace demo {

class ScriptedSession {
 public:
  // Screenshots go to `shotDirectory` (made when missing).
  ScriptedSession(DemoWindow& window, const std::wstring& shotDirectory, const std::wstring& observer);
  ~ScriptedSession();
  ScriptedSession(const ScriptedSession&) = delete;
  ScriptedSession& operator=(const ScriptedSession&) = delete;

  // True when every step happened (the window is closed either way).
  bool Run();

 private:
  bool Choose(const wchar_t* locale);
  bool Command(WPARAM command, LPARAM control);
  void Settle();
  bool Shot(const char* name);
  void Checkpoint(const char* name);

  DemoWindow& window_;
  std::wstring shotDirectory_;
  HANDLE ready_ = nullptr, go_ = nullptr;  // the observer's, or null
};

}  // namespace demo

#endif  // OX_DEMO_SCRIPTEDSESSION_H
