// The bus switch: one process-wide flag, on at load. While it is off the GUI
// windows refuse every message (WndProc answers -1) and queue_msgbus_task
// refuses every call. A plain flag without a lock: readers only need to see
// some recent state.
#ifndef OXCORE_TASKS_MSGBUSSWITCH_H
#define OXCORE_TASKS_MSGBUSSWITCH_H

namespace oxcore {

bool MsgBusSwitchOn();
// Stores `on` and returns the previous state.
bool SetMsgBusSwitch(bool on);

}  // namespace oxcore

#endif  // OXCORE_TASKS_MSGBUSSWITCH_H
