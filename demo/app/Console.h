// The demo's console lines: what the runtime did, as it happens. Several
// threads print (the application's, the user-interface thread, the bus's),
// so every line is flushed at once; wide texts go out as UTF-8 so that
// translated strings reach any console intact.
#ifndef OX_DEMO_CONSOLE_H
#define OX_DEMO_CONSOLE_H

#include <windows.h>

#include <string>

namespace demo {

std::string Utf8(const wchar_t* text, size_t length);
inline std::string Utf8(const std::wstring& text) { return Utf8(text.data(), text.size()); }

// printf-style, one line, flushed.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace demo

#endif  // OX_DEMO_CONSOLE_H
