/*
 * Hands a registered closure to a window by message and takes it back if posting fails.
 */
#include "tasks/GuiTaskMessage.h"

#include "tasks/SimpleTaskClosure.h"
#include "tasks/TaskRegistry.h"

namespace oxcore {

bool DeliverClosure(simple_task_closure* closure, HWND window, bool synchronous) {
  if (!TaskRegistry::Register(closure)) {
    delete closure;
    return false;
  }
  LPARAM address = reinterpret_cast<LPARAM>(closure);
  WPARAM check = static_cast<WPARAM>(address) ^ GUI_TASK_COOKIE;
  if (synchronous) {
    SendMessageW(window, WM_GUI_TASK, check, address);
    return true;
  }
  if (PostMessageW(window, WM_GUI_TASK, check, address)) return true;
  // Deletes only if the entry was still registered; otherwise this call no longer owns the
  // closure.
  if (TaskRegistry::Unregister(closure)) delete closure;
  return false;
}

}  // namespace oxcore
