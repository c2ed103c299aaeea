/*
 * Copies a window's area from the screen into a 24-bit bitmap in memory and writes that out as a
 * BMP file. ShownRect picks the screen rectangle; SaveScreenshot copies it, then writes the file
 * header, the info header and the pixel rows. Since the source is the screen and not the window,
 * whatever lies over the window is in the picture too.
 */
#include "Screenshot.h"

#include <cstdio>
#include <vector>

namespace demo {

namespace {

// The screen rectangle of the menu bar (if any) and the client area.
RECT ShownRect(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  POINT topLeft{client.left, client.top}, bottomRight{client.right, client.bottom};
  ClientToScreen(window, &topLeft);
  ClientToScreen(window, &bottomRight);
  RECT shown{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  MENUBARINFO bar{};
  bar.cbSize = sizeof bar;
  // Only the top edge moves: with the client area at y = 50 and the menu bar at y = 30, the
  // rectangle starts at 30.
  if (GetMenu(window) && GetMenuBarInfo(window, OBJID_MENU, 0, &bar) && bar.rcBar.top < shown.top)
    shown.top = bar.rcBar.top;
  return shown;
}

}  // namespace

bool SaveScreenshot(HWND window, const std::wstring& path) {
  RECT r = ShownRect(window);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15, and (15 + 3) & ~3 gives 16.
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  info.bmiHeader.biSizeImage = stride * static_cast<DWORD>(height);

  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(screen);
  bool copied = false;
  if (bitmap && memory) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    copied = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != FALSE;
    // GDI may batch drawing calls; the flush completes the copy before the pixels are read through
    // bits.
    GdiFlush();
    SelectObject(memory, old);
  }
  bool written = false;
  if (copied) {
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + info.bmiHeader.biSizeImage;
    if (FILE* out = _wfopen(path.c_str(), L"wb")) {
      written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                std::fwrite(bits, info.bmiHeader.biSizeImage, 1, out) == 1;
      // fclose writes out buffered data, so its failure counts too; calling it first closes the
      // file even after a failed write.
      written = std::fclose(out) == 0 && written;
    }
  }
  if (memory) DeleteDC(memory);
  if (bitmap) DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
  return written;
}

}  // namespace demo
