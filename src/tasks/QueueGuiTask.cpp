// Sending and posting tasks and bus calls to the GUI windows.
#include <new>

#include "tasks/GuiTaskMessage.h"
#include "tasks/GuiWindows.h"
#include "tasks/MsgBusSwitch.h"
#include "tasks/MsgBusTaskClosure.h"
#include "tasks/TaskClosure.h"
#include "tasks/TaskExports.h"

bool queue_gui_task(DWORD, const std::function<void()>& task, HWND window, bool synchronous) {
  if (oxcore::KindOfWindow(window) == oxcore::GuiWindowKind::kOther) return false;
  oxcore::task_closure* closure = nullptr;
  try {
    closure = new oxcore::task_closure(task);
  } catch (...) {  // no memory, or the task's copy threw
    return false;
  }
  return oxcore::DeliverClosure(closure, window, synchronous);
}

namespace oxcore {
namespace {

// Bus calls go only to the main GUI window, and only while the switch is on.
bool AcceptsMsgBusCall(HWND window) {
  return MsgBusSwitchOn() && KindOfWindow(window) == GuiWindowKind::kMain;
}

}  // namespace

bool PostWeakMsgBusTask(IWeakRef* weak, BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter, IUnknown* Sender,
                        VARIANT_BOOL* Filtered, HWND window) {
  if (!AcceptsMsgBusCall(window)) return false;
  msgbus_task_closure* closure = msgbus_task_closure::CreateWeak(weak, RegMsgId, MsgId, Parameter, Sender, Filtered);
  if (!closure) return false;
  return DeliverClosure(closure, window, false);
}

}  // namespace oxcore

bool queue_msgbus_task(IMsgHandler* handler, BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter, IUnknown* Sender,
                       VARIANT_BOOL* Filtered, HWND window, bool synchronous) {
  if (!oxcore::AcceptsMsgBusCall(window)) return false;
  oxcore::msgbus_task_closure* closure =
      oxcore::msgbus_task_closure::Create(handler, RegMsgId, MsgId, Parameter, Sender, Filtered);
  if (!closure) return false;
  return oxcore::DeliverClosure(closure, window, synchronous);
}
