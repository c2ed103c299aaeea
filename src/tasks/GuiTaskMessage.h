// WM_GUI_TASK: a closure travelling to a GUI window. lParam is the closure's
// address, wParam that address XOR GUI_TASK_COOKIE, so a message that merely
// reuses the number is told apart from one this library made.
#ifndef OXCORE_TASKS_GUITASKMESSAGE_H
#define OXCORE_TASKS_GUITASKMESSAGE_H

#include <windows.h>

#include "oxcore/OxTasks.h"

namespace oxcore {

class simple_task_closure;

constexpr UINT WM_GUI_TASK = tasks::WM_GUI_TASK;
constexpr UINT_PTR GUI_TASK_COOKIE = 0x5E2A4C6D;

// Registers `closure` (owned from here on) and sends or posts it to
// `window`. Sent: true once SendMessageW returns. Posted: true when the post
// succeeded; otherwise the closure is unregistered and destroyed (releasing
// whatever it held) and the result is false. A closure that cannot be
// registered is destroyed and false returned.
bool DeliverClosure(simple_task_closure* closure, HWND window, bool synchronous);

}  // namespace oxcore

#endif  // OXCORE_TASKS_GUITASKMESSAGE_H
