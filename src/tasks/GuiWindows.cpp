/*
 * Creates or finds the two message-only windows and tells them apart by class name.
 * FindOrCreateWindow serves both paths: create_main_thread_window calls it on the caller's thread,
 * while create_assist_ui_thread starts AssistThread, which calls it and then pumps messages. Each
 * path stores its handle in an atomic, which gui_hwnd and gui_assist_hwnd can read from any
 * thread.
 */
#include "tasks/GuiWindows.h"

#include <objbase.h>

#include <atomic>
#include <cwchar>

#include "tasks/TaskExports.h"

namespace oxcore {

const wchar_t kMainWindowClass[] = L"gui_thread{78111984-A5CA-4ce8-BAB4-658518F3F070}";
const wchar_t kAssistWindowClass[] = L"gui_assist_thread{E1765E45-2A74-4430-A73A-ABA4A7C6780D}";

namespace {

std::atomic<HWND> g_mainWindow{nullptr};
std::atomic<HWND> g_assistWindow{nullptr};

// The window of `className` named `nameFormat` for this process: an existing
// message-only one, or a new one owned by the calling thread.
HWND FindOrCreateWindow(const wchar_t* className, const wchar_t* nameFormat) {
  wchar_t name[24] = {};
  // Process id 4660 gives MTW#00001234 for the main window: 12 characters and the terminator,
  // within the 24 available.
  std::swprintf(name, 24, nameFormat, static_cast<unsigned>(GetCurrentProcessId()));
  if (HWND existing = FindWindowExW(HWND_MESSAGE, nullptr, className, name)) return existing;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &::WndProc;
  wc.lpszClassName = className;
  RegisterClassExW(&wc);  // fails harmlessly when the class exists
  return CreateWindowExW(0, className, name, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

DWORD WINAPI AssistThread(LPVOID) {
  CoInitialize(nullptr);
  HWND window = FindOrCreateWindow(kAssistWindowClass, L"ATW#%.8x");
  if (!window) {
    CoUninitialize();
    return 1;
  }
  g_assistWindow.store(window);
  MSG msg;
  // GetMessageW returns 0 on WM_QUIT and -1 on an error, so testing for more than 0 ends the loop
  // on both.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  CoUninitialize();
  return 0;
}

}  // namespace

GuiWindowKind KindOfWindow(HWND window) {
  if (!window) return GuiWindowKind::kOther;
  wchar_t name[128] = {};
  if (GetClassNameW(window, name, 128) == 0) return GuiWindowKind::kOther;
  if (std::wcscmp(name, kMainWindowClass) == 0) return GuiWindowKind::kMain;
  if (std::wcscmp(name, kAssistWindowClass) == 0) return GuiWindowKind::kAssist;
  return GuiWindowKind::kOther;
}

}  // namespace oxcore

using oxcore::g_assistWindow;
using oxcore::g_mainWindow;

HWND create_main_thread_window() {
  HWND window = oxcore::FindOrCreateWindow(oxcore::kMainWindowClass, L"MTW#%.8x");
  g_mainWindow.store(window);
  return window;
}

DWORD create_assist_ui_thread() {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &oxcore::AssistThread, nullptr, 0, &id);
  if (!thread) return 0;
  // Closing the handle does not stop the thread. It may not have made its window yet when the id
  // is returned, so gui_assist_hwnd can still answer null.
  CloseHandle(thread);
  return id;
}

HWND gui_hwnd(DWORD) { return g_mainWindow.load(); }

HWND gui_assist_hwnd(DWORD) { return g_assistWindow.load(); }

const wchar_t* gui_clsname() { return oxcore::kMainWindowClass; }
