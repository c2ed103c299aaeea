// The plain exports of the task subsystem, for the rest of the library (the
// message bus queues its user-interface calls through queue_msgbus_task).
// Their signatures are those of the public header include/oxcore/OxTasks.h;
// the checks below keep the two in step.
#ifndef OXCORE_TASKS_TASKEXPORTS_H
#define OXCORE_TASKS_TASKEXPORTS_H

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <memory>
#include <type_traits>

#include "oxcore/OxTasks.h"

extern "C" {
HWND create_main_thread_window();
DWORD create_assist_ui_thread();
HWND gui_hwnd(DWORD reserved);
HWND gui_assist_hwnd(DWORD reserved);
const wchar_t* gui_clsname();
// While the message bus switch is off, each message is answered with -1, WM_CREATE included, so a
// window cannot be created then. Otherwise a WM_GUI_TASK is accepted only when wParam equals
// lParam XOR the cookie.
LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool queue_gui_task(DWORD reserved, const std::function<void()>& task, HWND window, bool synchronous);
bool queue_msgbus_task(IMsgHandler* handler, BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter, IUnknown* Sender,
                       VARIANT_BOOL* Filtered, HWND window, bool synchronous);
// Copies the task, so the caller's object may go at once. False means the copy, the registration
// or the queueing failed and the task will not run.
bool queue_work_task(const std::function<void()>& task, bool longFunction, bool ioThread);
// Takes ownership: closure must be the task_closure that queue_work_task made, since it is cast
// unchecked and deleted even when the task throws.
DWORD WINAPI thread_func(LPVOID closure);
// With dueTime 0 the task may already have run when this returns true.
bool queue_timer_task(const std::function<void()>& task, DWORD dueTime, bool longFunction, bool ioThread);
VOID CALLBACK oxcore_timer_func(PVOID closure, BOOLEAN fired);
// The closure keeps only a weak pointer to the token, so the caller must hold the result: dropping
// the last reference ends the task at its next firing. An interval of 500 fires first after 500
// ms, then every 500 ms.
std::shared_ptr<unsigned int> queue_timerex_task(const std::function<void()>& task, DWORD interval,
                                                 bool longFunction);
// Reads the token before and after the run, so a task that sets it to 1 while running is not run
// again.
VOID CALLBACK oxcore_timerex_func(PVOID closure, BOOLEAN fired);
bool freeunusedlibraries();
bool EnableMsgBus(bool enable);
bool IsMsgBusEnabled();
}

namespace oxcore {
namespace tasks {
namespace check {
// Compares whole function pointer types, so on 32-bit x86 a differing calling convention fails the
// build too, not just a changed parameter or result.
template <class Declared, class Published>
constexpr bool kSame = std::is_same<Declared, Published>::value;
static_assert(kSame<decltype(&::create_main_thread_window), create_main_thread_window_fn>, "export signature");
static_assert(kSame<decltype(&::create_assist_ui_thread), create_assist_ui_thread_fn>, "export signature");
static_assert(kSame<decltype(&::gui_hwnd), gui_hwnd_fn>, "export signature");
static_assert(kSame<decltype(&::gui_assist_hwnd), gui_assist_hwnd_fn>, "export signature");
static_assert(kSame<decltype(&::gui_clsname), gui_clsname_fn>, "export signature");
static_assert(kSame<decltype(&::WndProc), WndProc_fn>, "export signature");
static_assert(kSame<decltype(&::WndProc), WNDPROC>, "window procedure convention");
static_assert(kSame<decltype(&::queue_gui_task), queue_gui_task_fn>, "export signature");
static_assert(kSame<decltype(&::queue_msgbus_task), queue_msgbus_task_fn>, "export signature");
static_assert(kSame<decltype(&::queue_work_task), queue_work_task_fn>, "export signature");
static_assert(kSame<decltype(&::thread_func), thread_func_fn>, "export signature");
// QueueUserWorkItem is given thread_func without a cast, so it must have exactly this type.
static_assert(kSame<decltype(&::thread_func), LPTHREAD_START_ROUTINE>, "worker callback convention");
static_assert(kSame<decltype(&::queue_timer_task), queue_timer_task_fn>, "export signature");
static_assert(kSame<decltype(&::oxcore_timer_func), oxcore_timer_func_fn>, "export signature");
static_assert(kSame<decltype(&::oxcore_timer_func), WAITORTIMERCALLBACK>, "timer callback convention");
static_assert(kSame<decltype(&::queue_timerex_task), queue_timerex_task_fn>, "export signature");
static_assert(kSame<decltype(&::oxcore_timerex_func), oxcore_timerex_func_fn>, "export signature");
static_assert(kSame<decltype(&::oxcore_timerex_func), WAITORTIMERCALLBACK>, "timer callback convention");
static_assert(kSame<decltype(&::freeunusedlibraries), freeunusedlibraries_fn>, "export signature");
static_assert(kSame<decltype(&::EnableMsgBus), EnableMsgBus_fn>, "export signature");
static_assert(kSame<decltype(&::IsMsgBusEnabled), IsMsgBusEnabled_fn>, "export signature");
}  // namespace check
}  // namespace tasks
}  // namespace oxcore

#endif  // OXCORE_TASKS_TASKEXPORTS_H
