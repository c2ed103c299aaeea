/*
 * Prints the demo's console lines and turns wide text into UTF-8.
 */
#include "Console.h"

#include <cstdarg>
#include <cstdio>

namespace demo {

std::string Utf8(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  // The first call just measures; the explicit length means no terminator is counted or written.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], n, nullptr, nullptr);
  return out;
}

void Say(const char* format, ...) {
  // Longer lines are cut to 1023 characters.
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace demo
