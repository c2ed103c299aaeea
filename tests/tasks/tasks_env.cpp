// Loads OxCore.dll, makes the main GUI window on a pumping thread and starts
// the assist thread, once for every test of the executable.
#include <gtest/gtest.h>

#include "TasksDll.h"
#include "oxcore/OxTasks.h"

namespace oxtest {
namespace {

TasksDll g_dll;

class TasksDllEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_dll.runtime = LoadLibraryW(L"OxCore.dll");
    ASSERT_NE(nullptr, g_dll.runtime);
    g_dll.mainThread = new PumpThread([] { return oxcore::tasks::create_main_thread_window(); },
                                      oxcore::tasks::WM_GUI_TASK);
    g_dll.mainWindow = g_dll.mainThread->Window();
    ASSERT_NE(nullptr, g_dll.mainWindow);
    g_dll.assistThread = oxcore::tasks::create_assist_ui_thread();
    ASSERT_NE(0u, g_dll.assistThread);
    ASSERT_TRUE(Eventually([] { return oxcore::tasks::gui_assist_hwnd() != nullptr; }));
    g_dll.assistWindow = oxcore::tasks::gui_assist_hwnd();
  }
  void TearDown() override {
    // The runtime never ends the assist thread; the test does, as its owner.
    if (g_dll.assistThread) PostThreadMessageW(g_dll.assistThread, WM_QUIT, 0, 0);
    delete g_dll.mainThread;
    g_dll.mainThread = nullptr;
  }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new TasksDllEnvironment());

}  // namespace

const TasksDll& Dll() { return g_dll; }

}  // namespace oxtest
