// Tasks on the runtime's threads, for component authors.
//
// OxCore.dll exports plain functions that run a task - any callable with no
// arguments and no result - on a GUI thread, on the system worker pool, once
// after a delay, or periodically for as long as the caller keeps a token.
// This header needs nothing but the Windows and standard C++ headers: the
// helpers in namespace oxcore::tasks find the exports in the OxCore.dll
// already loaded in the process, so a component does not link against it.
// When the runtime is not loaded every helper reports failure (false, null,
// 0 or an empty token).
//
//   #include <oxcore/OxTasks.h>
//   oxcore::tasks::queue_gui_task(0, [] { UpdateView(); }, oxcore::tasks::gui_hwnd(), false);
//   oxcore::tasks::Token beat = oxcore::tasks::queue_timerex_task([] { Poll(); }, 500, false);
//   beat.reset();  // the periodic task stops at its next firing
//
// Exceptions. A task that throws is dropped, and a periodic task that throws
// ends its timer. The helpers make that hold on every architecture by
// wrapping the task in a catch compiled into the caller's own module (a
// periodic task then ends through its token's value, see
// queue_timerex_task). Code
// that calls the exports directly (through GetProcAddress or an import
// library) must do the same: on i686 each module carries its own copy of the
// exception runtime, so an exception leaving a component's task cannot pass
// through OxCore.dll's frames and terminates the process.
//
// Lifetime. The runtime keeps a copy of the task until it has run (or until
// the periodic timer is removed) and destroys it on one of its own threads;
// the code of the module that made the task must stay loaded until then,
// including the return from that destruction. A component therefore keeps
// its DllCanUnloadNow answering S_FALSE while it has tasks out; as it cannot
// see that destruction end, the simple sound rule is to stay loaded once it
// has handed out tasks.
#ifndef OXCORE_PUBLIC_OXTASKS_H
#define OXCORE_PUBLIC_OXTASKS_H

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <memory>
#include <mutex>

struct IMsgHandler;
struct IUnknown;

namespace oxcore {
namespace tasks {

// A task: copied by the runtime, run once (or on every periodic firing).
using Task = std::function<void()>;
// The token of a periodic task: the task runs while some copy of it lives.
using Token = std::shared_ptr<unsigned int>;

// The task message of the two GUI windows (lParam: the task's closure).
constexpr UINT WM_GUI_TASK = WM_APP + 0x400;

// The signatures of OxCore.dll's exports. Reserved arguments are ignored.
// The thread, timer and window callbacks keep the system's conventions
// (__stdcall on i686); every other export is a plain C function.
using create_main_thread_window_fn = HWND (*)();
using create_assist_ui_thread_fn = DWORD (*)();
using gui_hwnd_fn = HWND (*)(DWORD reserved);
using gui_assist_hwnd_fn = HWND (*)(DWORD reserved);
using gui_clsname_fn = const wchar_t* (*)();
using WndProc_fn = LRESULT(CALLBACK*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using queue_gui_task_fn = bool (*)(DWORD reserved, const Task& task, HWND window, bool synchronous);
using queue_msgbus_task_fn = bool (*)(IMsgHandler* handler, BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter,
                                      IUnknown* Sender, VARIANT_BOOL* Filtered, HWND window, bool synchronous);
using queue_work_task_fn = bool (*)(const Task& task, bool longFunction, bool ioThread);
using thread_func_fn = DWORD(WINAPI*)(LPVOID closure);
using queue_timer_task_fn = bool (*)(const Task& task, DWORD dueTime, bool longFunction, bool ioThread);
using oxcore_timer_func_fn = VOID(CALLBACK*)(PVOID closure, BOOLEAN fired);
using queue_timerex_task_fn = Token (*)(const Task& task, DWORD interval, bool longFunction);
using oxcore_timerex_func_fn = VOID(CALLBACK*)(PVOID closure, BOOLEAN fired);
using freeunusedlibraries_fn = bool (*)();
using EnableMsgBus_fn = bool (*)(bool enable);
using IsMsgBusEnabled_fn = bool (*)();

// The runtime loaded in this process, or null.
inline HMODULE RuntimeModule() { return GetModuleHandleW(L"OxCore.dll"); }

// The export `name` of the loaded runtime as an F, or null. Looked up on
// every call, so a runtime unloaded and loaded again is still found.
template <class F>
F Export(const char* name) {
  HMODULE runtime = RuntimeModule();
  return runtime ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(runtime, name))) : nullptr;
}

// `task` wrapped in a catch of this module: whatever it throws stays here.
// An empty task is passed on unchanged (the runtime drops it when it runs).
inline Task Guarded(const Task& task) {
  if (!task) return task;
  return [task]() {
    try {
      task();
    } catch (...) {
    }
  };
}

// Creates the main GUI window on the calling thread (which must then pump
// messages), or returns the one this process already has.
inline HWND create_main_thread_window() {
  auto f = Export<create_main_thread_window_fn>("create_main_thread_window");
  return f ? f() : nullptr;
}

// Starts the assist GUI thread; its window appears shortly after (see
// gui_assist_hwnd). The thread's id, or 0.
inline DWORD create_assist_ui_thread() {
  auto f = Export<create_assist_ui_thread_fn>("create_assist_ui_thread");
  return f ? f() : 0;
}

inline HWND gui_hwnd(DWORD reserved = 0) {
  auto f = Export<gui_hwnd_fn>("gui_hwnd");
  return f ? f(reserved) : nullptr;
}

inline HWND gui_assist_hwnd(DWORD reserved = 0) {
  auto f = Export<gui_assist_hwnd_fn>("gui_assist_hwnd");
  return f ? f(reserved) : nullptr;
}

// The class name of the main GUI window, or null.
inline const wchar_t* gui_clsname() {
  auto f = Export<gui_clsname_fn>("gui_clsname");
  return f ? f() : nullptr;
}

// Runs `task` on the thread of `window` (the main or the assist GUI window).
// Synchronous: returns once the task has run (at once, re-entrantly, when
// called on that thread). Otherwise posted; true once handed over.
inline bool queue_gui_task(DWORD reserved, const Task& task, HWND window, bool synchronous) {
  auto f = Export<queue_gui_task_fn>("queue_gui_task");
  return f ? f(reserved, Guarded(task), window, synchronous) : false;
}

// Calls handler->OnMsg on the main GUI window's thread (the message bus's
// delivery). A posted call needs a `Filtered` that stays valid until it runs.
inline bool queue_msgbus_task(IMsgHandler* handler, BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter,
                              IUnknown* Sender, VARIANT_BOOL* Filtered, HWND window, bool synchronous) {
  auto f = Export<queue_msgbus_task_fn>("queue_msgbus_task");
  return f ? f(handler, RegMsgId, MsgId, Parameter, Sender, Filtered, window, synchronous) : false;
}

// Runs `task` once on the system worker pool.
inline bool queue_work_task(const Task& task, bool longFunction, bool ioThread) {
  auto f = Export<queue_work_task_fn>("queue_work_task");
  return f ? f(Guarded(task), longFunction, ioThread) : false;
}

// Runs `task` once, `dueTime` ms from now (0: as soon as possible).
inline bool queue_timer_task(const Task& task, DWORD dueTime, bool longFunction, bool ioThread) {
  auto f = Export<queue_timer_task_fn>("queue_timer_task");
  return f ? f(Guarded(task), dueTime, longFunction, ioThread) : false;
}

// Runs `task` every `interval` ms (first after one interval) while some copy
// of the returned token lives; releasing the last copy stops it from the
// next firing on. An empty token: nothing was started.
//
// The token's value is 0 while the task may run. Setting it to any other
// value (with InterlockedExchange) ends the periodic task at its next
// firing; the wrapper below does so when the task throws, which is how a
// throwing periodic task ends its timer without its exception ever leaving
// this module. Code that calls the export directly does the same.
inline Token queue_timerex_task(const Task& task, DWORD interval, bool longFunction) {
  auto f = Export<queue_timerex_task_fn>("queue_timerex_task");
  if (!f) return Token();
  if (!task) return f(task, interval, longFunction);
  struct Ending {
    std::mutex lock;
    bool threw = false;
    std::weak_ptr<unsigned int> token;  // known once the export has returned
  };
  auto ending = std::make_shared<Ending>();
  auto end = [](unsigned int* value) { InterlockedExchange(reinterpret_cast<volatile LONG*>(value), 1); };
  Token token = f(
      [task, ending, end]() {
        {
          std::lock_guard<std::mutex> hold(ending->lock);
          if (ending->threw) return;
        }
        try {
          task();
        } catch (...) {
          std::lock_guard<std::mutex> hold(ending->lock);
          ending->threw = true;
          if (Token alive = ending->token.lock()) end(alive.get());
        }
      },
      interval, longFunction);
  if (token) {
    std::lock_guard<std::mutex> hold(ending->lock);
    ending->token = token;
    if (ending->threw) end(token.get());  // it threw before the token was known
  }
  return token;
}

// Asks the core to free the component libraries nobody uses. Always true.
inline bool freeunusedlibraries() {
  auto f = Export<freeunusedlibraries_fn>("freeunusedlibraries");
  return f ? f() : false;
}

// The bus switch: while off, the GUI windows refuse every message and no bus
// call is queued. Returns the previous state.
inline bool EnableMsgBus(bool enable) {
  auto f = Export<EnableMsgBus_fn>("EnableMsgBus");
  return f ? f(enable) : false;
}

inline bool IsMsgBusEnabled() {
  auto f = Export<IsMsgBusEnabled_fn>("IsMsgBusEnabled");
  return f ? f() : false;
}

}  // namespace tasks
}  // namespace oxcore

#endif  // OXCORE_PUBLIC_OXTASKS_H
