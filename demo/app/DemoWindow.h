// The demo's window: a top-level window of ordinary Win32 controls on the
// host's user-interface thread (the thread of the runtime's main GUI
// window), showing what the runtime offers a client:
//   - every text read through the application's string reader, and updated
//     by a receiver of "ox.i18n.locale.changed" delivered on this thread;
//     the "Language" menu lists the locale catalogue;
//   - a clock, moved on by a periodic timer task that sends each tick here;
//   - "Work": work items on the system pool (WorkItems) whose progress
//     messages reach a receiver on this thread;
//   - the bus traffic under "demo." and "ox.", seen by a receiver called on
//     the publishing thread and by the demo's filter (which stops ids ending
//     in ".private");
//   - the classes of the runtime's registry;
//   - its size and position from the demo's configuration document.
//
// Threads. Everything but Open, the event handles and WaitForWorkItems runs
// on the user-interface thread, so the window's state takes no lock. Bus
// handlers and tasks reach the window through weak pointers: a message or a
// tick that arrives after the window closed finds it gone and does nothing.
#ifndef OX_DEMO_DEMOWINDOW_H
#define OX_DEMO_DEMOWINDOW_H

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "BusHandler.h"
#include "OxCoreLib.h"
#include "WindowPlacement.h"
#include "WorkItems.h"
#include "comkit/ComPtr.h"
#include "oxcore/OxTasks.h"

namespace demo {

class DemoWindow : public std::enable_shared_from_this<DemoWindow> {
 public:
  // Opens the window on the main GUI window's thread and waits for it to
  // be shown. Null when there is no main GUI window or the system cannot
  // show windows (no display).
  static std::shared_ptr<DemoWindow> Open(IOxCore* core, const std::wstring& appDirectory);
  ~DemoWindow();
  DemoWindow(const DemoWindow&) = delete;
  DemoWindow& operator=(const DemoWindow&) = delete;

  HWND Window() const { return window_; }  // null once closed
  // The menu command that selects `locale`, or 0.
  int LocaleCommand(const std::wstring& locale) const;
  // Manual-reset events: a result of "Work" is shown (reset when work
  // starts); the window has closed and every handler is unregistered.
  HANDLE ResultShown() const { return resultShown_; }
  HANDLE Closed() const { return closed_; }
  // Waits until no work item is left on the pool; false on time-out.
  bool WaitForWorkItems(DWORD timeoutMs) const { return work_.WaitIdle(timeoutMs); }

 private:
  struct Registration {
    std::wstring id;
    comkit::ComPtr<CBusHandler> handler;
  };
  struct TrafficRow {
    std::wstring time, id, thread;
    bool filtered;
  };
  enum class WorkState { kIdle, kRunning, kDone };

  DemoWindow(IOxCore* core, const std::wstring& appDirectory);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  bool Create();
  void CreateControls();
  void BuildLanguageMenu();
  void FillRegistry();
  bool RegisterHandlers();
  void Layout();
  void ApplyTexts();
  std::wstring Text(const wchar_t* id) const;
  void SetText(int control, const std::wstring& text);
  void SetColumn(int control, int column, const std::wstring& text);

  void SelectLocale(int command);
  void StartWork();
  void OnProgress(long job, long count);
  void ShowResult();
  void Tick();
  void AddTraffic(const TrafficRow& row);
  void Close();
  void Publish(const wchar_t* id, IXParam* parameter);
  // Runs `f` on this window's thread later, if the window still exists then.
  template <class F>
  static void Later(const std::weak_ptr<DemoWindow>& weak, F f);

  comkit::ComPtr<IOxCore> core_;
  comkit::ComPtr<IMsgBus> bus_;
  comkit::ComPtr<II18N> i18n_;
  comkit::ComPtr<II18NReader> reader_;
  comkit::ComPtr<IConfigueFileManager> config_;
  std::wstring appDirectory_;
  std::unique_ptr<WindowPlacement> placement_;

  HWND window_ = nullptr;
  HMENU menu_ = nullptr, languageMenu_ = nullptr;
  HFONT font_ = nullptr, titleFont_ = nullptr;
  DWORD uiThread_ = 0;
  std::vector<std::wstring> locales_;  // menu command kLocaleCommandFirst + i selects locales_[i]
  std::vector<Registration> registrations_;
  std::vector<TrafficRow> traffic_;
  oxcore::tasks::Token clock_;

  WorkItems work_;
  WorkState workState_ = WorkState::kIdle;
  long job_ = 0;
  unsigned done_ = 0, queued_ = 0, primes_ = 0;

  HANDLE resultShown_;
  HANDLE closed_;
};

}  // namespace demo

#endif  // OX_DEMO_DEMOWINDOW_H
