// Console output of oxreg. On a console, text goes out as UTF-16 through
// WriteConsoleW, so names in any script show as they are; redirected to a
// file or a pipe it is written as UTF-8 bytes, which scripts and the JSON
// form expect.
#ifndef OXREG_CONSOLE_H
#define OXREG_CONSOLE_H

#include <windows.h>

#include <string>

namespace oxreg {

class Stream {
 public:
  explicit Stream(DWORD which);
  void Write(const std::string& utf8);
  void Line(const std::string& utf8) { Write(utf8 + "\n"); }
  bool IsConsole() const { return console_; }

  // A line that rewrites itself (carriage return, no line feed), shown only
  // on a console; Clear() removes it before ordinary output.
  void Progress(const std::string& utf8);
  void ClearProgress();

 private:
  HANDLE handle_;
  bool console_ = false;
  size_t progressWidth_ = 0;
};

Stream& Out();
Stream& Err();

}  // namespace oxreg

#endif  // OXREG_CONSOLE_H
