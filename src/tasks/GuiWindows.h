// The two message-only GUI windows: the main window, made on the host's
// user-interface thread, and the assist window, made by a thread of its own
// in a single-threaded apartment. Both use the exported WndProc. Their
// handles are process-wide, null until the window exists, never reset; the
// windows live until the process ends.
//
// Choices of this implementation:
// - The assist thread ends at once (exit code 1, COM uninitialised) when its
//   window cannot be made, instead of pumping a queue nobody can reach.
// - A second create_assist_ui_thread starts another thread; it finds the
//   existing window, keeps it as the assist window and pumps its own (empty)
//   queue until it is sent WM_QUIT.
#ifndef OXCORE_TASKS_GUIWINDOWS_H
#define OXCORE_TASKS_GUIWINDOWS_H

#include <windows.h>

namespace oxcore {

extern const wchar_t kMainWindowClass[];
extern const wchar_t kAssistWindowClass[];

enum class GuiWindowKind { kMain, kAssist, kOther };

// The kind of `window` by its class name (compared case-sensitively); a
// null window, or one whose class cannot be read, is kOther.
GuiWindowKind KindOfWindow(HWND window);

}  // namespace oxcore

#endif  // OXCORE_TASKS_GUIWINDOWS_H
