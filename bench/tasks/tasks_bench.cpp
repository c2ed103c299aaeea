// GUI tasks against bare window messages, measured in the same run on the
// same GUI thread: a sent task's round trip from another thread against
// SendMessageW of a no-op message, and posted task throughput against
// PostMessageW of a no-op message.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>

#include "BenchTiming.h"
#include "oxcore/OxTasks.h"

namespace ot = oxcore::tasks;
using oxbench::Best;

namespace {

constexpr UINT kNoOp = WM_APP + 1;
constexpr UINT kLast = WM_APP + 2;  // the last of a posted batch: signals
constexpr int kSent = 5000;
constexpr int kRuns = 5;
constexpr int kPosted = 20000;

HANDLE g_batchDone = nullptr;

LRESULT CALLBACK BaselineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kNoOp) return 0;
  if (message == kLast) {
    SetEvent(g_batchDone);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The GUI thread: the runtime's main window and a baseline window side by
// side, pumped until WM_QUIT.
struct GuiThread {
  HWND main = nullptr;
  HWND baseline = nullptr;
  DWORD id = 0;
  std::thread thread;

  GuiThread() {
    std::promise<void> ready;
    thread = std::thread([&] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      id = GetCurrentThreadId();
      main = ot::create_main_thread_window();
      WNDCLASSEXW wc = {};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = BaselineProc;
      wc.lpszClassName = L"ox_bench_baseline";
      RegisterClassExW(&wc);
      baseline = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
      ready.set_value();
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    ready.get_future().wait();
  }
  ~GuiThread() {
    PostThreadMessageW(id, WM_QUIT, 0, 0);
    thread.join();
  }
};

// Posts until the queue takes it (a full queue is drained by the GUI thread).
void Post(HWND window, UINT message) {
  while (!PostMessageW(window, message, 0, 0)) Sleep(0);
}

}  // namespace

int main() {
  if (!LoadLibraryW(L"OxCore.dll")) {
    std::printf("OxCore.dll could not be loaded\n");
    return 1;
  }
  g_batchDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  GuiThread gui;
  if (!gui.main || !gui.baseline) {
    std::printf("the windows could not be made\n");
    return 1;
  }

  volatile long sink = 0;
  const ot::Task noOp = [&sink] { sink = sink + 1; };
  bool ok = true;

  // Each run measures the task and its baseline back to back, so that both
  // see the same load; the best of each is kept.
  const ot::Task last = [] { SetEvent(g_batchDone); };
  double sentTask = 1e300, sentBare = 1e300, postedTask = 1e300, postedBare = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    sentBare = std::min(sentBare, Best(
        [&] {
          for (int i = 0; i < kSent; ++i) SendMessageW(gui.baseline, kNoOp, 0, 0);
        },
        1));
    sentTask = std::min(sentTask, Best(
        [&] {
          for (int i = 0; i < kSent; ++i) ok &= ot::queue_gui_task(0, noOp, gui.main, true);
        },
        1));
    postedTask = std::min(postedTask, Best(
        [&] {
          for (int i = 0; i < kPosted - 1; ++i) {
            while (!ot::queue_gui_task(0, noOp, gui.main, false)) Sleep(0);
          }
          while (!ot::queue_gui_task(0, last, gui.main, false)) Sleep(0);
          WaitForSingleObject(g_batchDone, INFINITE);
        },
        1));
    postedBare = std::min(postedBare, Best(
        [&] {
          for (int i = 0; i < kPosted - 1; ++i) Post(gui.baseline, kNoOp);
          Post(gui.baseline, kLast);
          WaitForSingleObject(g_batchDone, INFINITE);
        },
        1));
  }

  if (!ok || sink != static_cast<long>(kRuns) * (kSent + kPosted - 1)) {
    std::printf("a task did not run (%ld runs)\n", static_cast<long>(sink));
    return 1;
  }
  std::printf("queue_gui_task, sent from another thread (%d round trips)\n", kSent);
  std::printf("  queue_gui_task         %8.2f us per call\n", sentTask * 1e6 / kSent);
  std::printf("  SendMessageW no-op     %8.2f us per call\n", sentBare * 1e6 / kSent);
  std::printf("  ratio                  %8.2fx (target: within 2x)\n", sentTask / sentBare);
  std::printf("queue_gui_task, posted (%d tasks until the last has run)\n", kPosted);
  std::printf("  queue_gui_task         %8.2f us per task\n", postedTask * 1e6 / kPosted);
  std::printf("  PostMessageW no-op     %8.2f us per message\n", postedBare * 1e6 / kPosted);
  std::printf("  ratio                  %8.2fx (target: within 2x)\n", postedTask / postedBare);
  CloseHandle(g_batchDone);
  return 0;
}
