// The window procedure of both GUI windows.
//
// Choice of this implementation: a registered closure is taken out of the
// registry before it runs (not after), so a second WM_GUI_TASK naming the
// same address - forged, or delivered while the task pumps messages - finds
// it unregistered and runs nothing.
#include <memory>

#include "tasks/GuiTaskMessage.h"
#include "tasks/MsgBusSwitch.h"
#include "tasks/SimpleTaskClosure.h"
#include "tasks/TaskExports.h"
#include "tasks/TaskRegistry.h"

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!oxcore::MsgBusSwitchOn()) return -1;
  if (message == oxcore::WM_GUI_TASK && (static_cast<WPARAM>(lParam) ^ oxcore::GUI_TASK_COOKIE) == wParam) {
    auto* closure = reinterpret_cast<oxcore::simple_task_closure*>(lParam);
    if (!oxcore::TaskRegistry::Unregister(closure)) return 0;
    std::unique_ptr<oxcore::simple_task_closure> owned(closure);
    try {
      owned->Run();
    } catch (...) {
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
