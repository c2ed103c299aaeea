// Strict UTF-8 / UTF-16 conversions. Every function refuses malformed input
// (lone surrogates, overlong forms, code points past U+10FFFF) instead of
// substituting, so that bad bytes never turn silently into text.
#ifndef XPARAM_SRC_UTF_H
#define XPARAM_SRC_UTF_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "xstring.h"

namespace xparam {

// Characters that may appear in an XML 1.0 document, raw or as a reference.
inline bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Decodes one code point at text[*pos] and moves *pos past it; false for a
// truncated or malformed sequence (bad continuation byte, overlong form,
// surrogate, past U+10FFFF). Inline: the XML reader calls it per character.
inline bool NextUtf8(const unsigned char* text, size_t length, size_t* pos, uint32_t* cp) {
  size_t i = *pos;
  uint32_t c = text[i];
  if (c < 0x80) {
    *cp = c;
    *pos = i + 1;
    return true;
  }
  size_t extra;
  uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1, min = 0x80, c &= 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2, min = 0x800, c &= 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3, min = 0x10000, c &= 0x07;
  } else {
    return false;
  }
  if (length - i <= extra) return false;
  for (size_t k = 1; k <= extra; ++k) {
    uint32_t t = text[i + k];
    if ((t & 0xC0) != 0x80) return false;
    c = (c << 6) | (t & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *cp = c;
  *pos = i + extra + 1;
  return true;
}

// Decodes one code point at text[*pos] (a surrogate pair counts as one);
// false for a lone surrogate.
bool NextUtf16(const XChar* text, size_t length, size_t* pos, uint32_t* cp);

void AppendUtf8(uint32_t cp, std::string* out);
void AppendUtf16(uint32_t cp, XString* out);

bool Utf16ToUtf8(const XChar* text, size_t length, std::string* out);
bool Utf8ToUtf16(const char* text, size_t length, XString* out);

// Bytes of UTF-16 in either byte order (no BOM handling) to UTF-8.
bool Utf16BytesToUtf8(const unsigned char* data, size_t size, bool bigEndian, std::string* out);

}  // namespace xparam

#endif  // XPARAM_SRC_UTF_H
