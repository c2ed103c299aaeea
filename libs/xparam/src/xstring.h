// UTF-16 text inside the library: strings of XChar (wchar_t on Windows,
// char16_t elsewhere), so that the same code builds on both.
#ifndef XPARAM_SRC_XSTRING_H
#define XPARAM_SRC_XSTRING_H

#include <cstddef>
#include <string>

#include "xparam/xparam_platform.h"

#ifdef _WIN32
#define XP_TEXT(s) L##s
#else
#define XP_TEXT(s) u##s
#endif

namespace xparam {

using XString = std::basic_string<XChar>;

inline std::size_t XLength(const XChar* text) { return std::char_traits<XChar>::length(text); }

}  // namespace xparam

#endif  // XPARAM_SRC_XSTRING_H
