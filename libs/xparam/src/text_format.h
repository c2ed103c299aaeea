// Numbers and booleans as text: the one format shared by GetString and the
// XML form. Floating point uses the shortest text that reads back to the same
// bits ("inf", "-inf" and "nan" for the special values). Parsers accept
// surrounding XML whitespace and nothing else around the number.
#ifndef XPARAM_SRC_TEXT_FORMAT_H
#define XPARAM_SRC_TEXT_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "xstring.h"

namespace xparam {

XString FormatSigned(int64_t value);
XString FormatUnsigned(uint64_t value);
XString FormatDouble(double value);
XString FormatFloat(float value);
XString FormatPointer(const void* value);  // "0x" and hex digits

// Decimal integer with an optional sign; false on overflow of 64 bits.
bool ParseInteger(const XChar* text, size_t length, bool* negative, uint64_t* magnitude);
bool ParseDouble(const XChar* text, size_t length, double* value);
bool ParseFloat(const XChar* text, size_t length, float* value);
// "true"/"false"/"1"/"0", any case.
bool ParseBool(const XChar* text, size_t length, bool* value);
bool ParsePointer(const XChar* text, size_t length, void** value);

// The same over bytes of ASCII or UTF-8 (a number is all ASCII, so any
// other byte refuses it): the reader parses its input's bytes in place.
bool ParseInteger(const char* text, size_t length, bool* negative, uint64_t* magnitude);
bool ParseDouble(const char* text, size_t length, double* value);
bool ParseFloat(const char* text, size_t length, float* value);
bool ParseBool(const char* text, size_t length, bool* value);
bool ParsePointer(const char* text, size_t length, void** value);

inline bool IsXmlSpace(XChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace xparam

#endif  // XPARAM_SRC_TEXT_FORMAT_H
