/*
 * Sends UTF-8 text to a standard handle, as UTF-16 when that handle is a console and as unchanged
 * bytes otherwise. The constructor settles which of the two applies, and Write, Progress and
 * ClearProgress go by its answer. Progress remembers the width it last drew so that the next call,
 * or ClearProgress, can blank it.
 */
#include "Console.h"

#include "Text.h"

namespace oxreg {

Stream::Stream(DWORD which) : handle_(GetStdHandle(which)) {
  DWORD mode = 0;
  // GetConsoleMode fails on a file or a pipe, which is how redirected output is told from a
  // console.
  console_ = handle_ && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
}

void Stream::Write(const std::string& utf8) {
  if (!handle_ || handle_ == INVALID_HANDLE_VALUE || utf8.empty()) return;
  if (console_) {
    std::wstring wide = Wide(utf8);
    DWORD written = 0;
    WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  DWORD written = 0;
  WriteFile(handle_, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void Stream::Progress(const std::string& utf8) {
  if (!console_) return;
  // Long paths are cut from the left: the file name is the part that moves.
  std::wstring text = Wide(utf8);
  const size_t width = 78;
  if (text.size() > width) text = L"..." + text.substr(text.size() - (width - 3));
  std::wstring line = L"\r" + text;
  // Blanks cover the tail of a longer text drawn before: after 40 characters, a text of 25 gets 15
  // blanks.
  if (text.size() < progressWidth_) line += std::wstring(progressWidth_ - text.size(), L' ');
  progressWidth_ = text.size();
  DWORD written = 0;
  WriteConsoleW(handle_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void Stream::ClearProgress() {
  if (!console_ || progressWidth_ == 0) return;
  std::wstring line = L"\r" + std::wstring(progressWidth_, L' ') + L"\r";
  progressWidth_ = 0;
  DWORD written = 0;
  WriteConsoleW(handle_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

Stream& Out() {
  static Stream stream(STD_OUTPUT_HANDLE);
  return stream;
}

Stream& Err() {
  static Stream stream(STD_ERROR_HANDLE);
  return stream;
}

}  // namespace oxreg
