// Screenshots of the demo window as the screen shows it.
#ifndef OX_DEMO_SCREENSHOT_H
#define OX_DEMO_SCREENSHOT_H

#include <windows.h>

#include <string>

namespace demo {

// Saves what the screen shows of `window` - its menu bar and client area; the
// frame belongs to the window manager, which a virtual display may not
// have - as an uncompressed 24-bit BMP file at `path`.
bool SaveScreenshot(HWND window, const std::wstring& path);

}  // namespace demo

#endif  // OX_DEMO_SCREENSHOT_H
