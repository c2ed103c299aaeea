// The registry form of a GUID text, read without a call into ole32: exactly
// 38 characters "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits of either
// case. Start-up reads a thousand of these, and CLSIDFromString costs a call
// into another DLL (and a ProgID lookup when it refuses the text).
#ifndef OXCORE_BASE_GUIDPARSE_H
#define OXCORE_BASE_GUIDPARSE_H

#include <windows.h>

#include <cstddef>

namespace oxcore {

// True, with *out set, when text[0..length) is the braced form above; false,
// with *out untouched, for anything else (which CLSIDFromString may still
// take: it also reads registered ProgIDs).
// Digits are read sixteen units at a time where the build has SSE2.
bool ParseBracedGuid(const wchar_t* text, std::size_t length, GUID* out);
// The same reader one unit at a time, as builds without SSE2 run it.
bool ParseBracedGuidByUnit(const wchar_t* text, std::size_t length, GUID* out);

}  // namespace oxcore

#endif  // OXCORE_BASE_GUIDPARSE_H
