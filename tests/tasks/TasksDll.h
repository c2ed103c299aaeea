// The process-wide setting of the tests that go through OxCore.dll: the
// runtime loaded, its main GUI window on a pumping thread of the test (kept
// for the whole run: the window lives as long as its thread), and the assist
// thread started.
#ifndef OX_TESTS_TASKS_TASKSDLL_H
#define OX_TESTS_TASKS_TASKSDLL_H

#include <windows.h>

#include "TasksTestSupport.h"

namespace oxtest {

struct TasksDll {
  HMODULE runtime = nullptr;
  PumpThread* mainThread = nullptr;  // pumps the main GUI window
  HWND mainWindow = nullptr;
  HWND assistWindow = nullptr;
  DWORD assistThread = 0;
};

// Set up before the first test (see tasks_env.cpp).
const TasksDll& Dll();

}  // namespace oxtest

#endif  // OX_TESTS_TASKS_TASKSDLL_H
