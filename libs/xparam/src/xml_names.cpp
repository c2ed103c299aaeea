/*
 * Gives type codes their names in the XML form, decides whether UTF-16 text can stand as an
 * element name or as character data, and converts text to and from an escaped form. The two checks
 * and EscapeText decode whole code points, while UnescapeText works on single units. EscapeText
 * and UnescapeText must change together, as the second restores exactly the units given to the
 * first.
 */
#include "xml_names.h"

#include <cstdint>

#include "utf.h"
#include "xparam/xparam.h"

namespace xparam {

const XChar kEscapedElement[] = XP_TEXT("xp.node");
const XChar kEscapedType[] = XP_TEXT("escaped");

namespace {

struct TypeEntry {
  int type;
  const XChar* wide;
};

#define XP_TYPE(code, name) {code, XP_TEXT(name)}

const TypeEntry kTypes[] = {
    XP_TYPE(kTypeChar, "char"),
    XP_TYPE(kTypeUChar, "uchar"),
    XP_TYPE(kTypeShort, "short"),
    XP_TYPE(kTypeUShort, "ushort"),
    XP_TYPE(kTypeLong, "long"),
    XP_TYPE(kTypeULong, "ulong"),
    XP_TYPE(kTypeLongLong, "longlong"),
    XP_TYPE(kTypeULongLong, "ulonglong"),
    XP_TYPE(kTypeInt, "int"),
    XP_TYPE(kTypeUInt, "uint"),
    XP_TYPE(kTypeFloat, "float"),
    XP_TYPE(kTypeDouble, "double"),
    XP_TYPE(kTypeLongDouble, "longdouble"),
    XP_TYPE(kTypeBool, "bool"),
    XP_TYPE(kTypePointer, "pointer"),
    XP_TYPE(kTypeUnknown, "unknown"),
    XP_TYPE(kTypeDispatch, "dispatch"),
    XP_TYPE(kTypeString, "string"),
    XP_TYPE(kTypeBlob, "blob"),
};

#undef XP_TYPE

bool IsNameStart(uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c) {
  // A colon is accepted only after the first character: "a:b" is a name here, ":a" is not.
  return IsNameStart(c) || c == '-' || c == '.' || c == ':' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

const XChar kHex[] = XP_TEXT("0123456789ABCDEF");

int HexValue(XChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const XChar* TypeName(int type) {
  for (const TypeEntry& e : kTypes) {
    if (e.type == type) return e.wide;
  }
  // Reached for codes without a table entry, such as kTypeEmpty.
  return nullptr;
}

bool IsXmlName(const XChar* text, size_t length) {
  size_t pos = 0;
  bool first = true;
  while (pos < length) {
    uint32_t c;
    if (!NextUtf16(text, length, &pos, &c)) return false;
    if (first ? !IsNameStart(c) : !IsNameChar(c)) return false;
    first = false;
  }
  // Still true only when the loop never ran, so empty text is not a name.
  return !first;
}

bool IsXmlText(const XChar* text, size_t length) {
  size_t pos = 0;
  while (pos < length) {
    uint32_t c;
    if (!NextUtf16(text, length, &pos, &c) || !IsXmlChar(c)) return false;
  }
  // Empty text gets here and is accepted, unlike in IsXmlName.
  return true;
}

XString EscapeText(const XChar* text, size_t length) {
  XString out;
  out.reserve(length);
  size_t pos = 0;
  while (pos < length) {
    size_t start = pos;
    uint32_t c;
    if (NextUtf16(text, length, &pos, &c) && IsXmlChar(c)) {
      // Doubled so that UnescapeText can tell a literal backslash from the start of an escape.
      if (c == '\\') {
        out.append(XP_TEXT("\\\\"));
      } else {
        out.append(text + start, pos - start);
      }
      continue;
    }
    pos = start + 1;  // one unit at a time: a lone surrogate or a forbidden char
    unsigned u = static_cast<uint16_t>(text[start]);
    out.append(XP_TEXT("\\u"));
    // Highest four bits first, always four digits: 0x001F becomes 0, 0, 1, F.
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(u >> shift) & 0xF]);
  }
  return out;
}

bool UnescapeText(const XChar* text, size_t length, XString* out) {
  // Cleared before reading, so text must not point into out. On failure it keeps what was decoded
  // before the bad escape.
  out->clear();
  out->reserve(length);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != '\\') {
      out->push_back(text[i]);
      continue;
    }
    if (i + 1 < length && text[i + 1] == '\\') {
      out->push_back('\\');
      ++i;
      continue;
    }
    // An escape takes six units; checking the remainder first keeps the reads below within length
    // and refuses a lone backslash at the end.
    if (length - i < 6 || text[i + 1] != 'u') return false;
    unsigned u = 0;
    for (size_t k = 2; k < 6; ++k) {
      int h = HexValue(text[i + k]);
      if (h < 0) return false;
      u = (u << 4) | static_cast<unsigned>(h);
    }
    // Surrogates are not checked, because a lone one is exactly what EscapeText may have written.
    out->push_back(static_cast<XChar>(u));
    // Five here and one from the loop step over the six units.
    i += 5;
  }
  return true;
}

}  // namespace xparam
