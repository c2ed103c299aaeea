// Pieces of the XML form shared by the reader and the writer: the marker
// attributes, the type names, element-name validity and the escaped text form
// for characters that XML cannot carry.
#ifndef XPARAM_SRC_XML_NAMES_H
#define XPARAM_SRC_XML_NAMES_H

#include <cstddef>
#include <string>

#include "xstring.h"

namespace xparam {

// Marker attributes. Foreign documents rarely use the "xp." prefix; the
// reader treats every other attribute as a string child.
// Defined here so that the reader compares them at known lengths.
inline constexpr char kAttrType[] = "xp.type";    // the value's kind
inline constexpr char kAttrValue[] = "xp.value";  // the value of a node with children
inline constexpr char kAttrName[] = "xp.name";    // a name that is not an XML name (escaped form)
// Element name used when the node's name cannot be one.
extern const XChar kEscapedElement[];  // "xp.node"
// xp.type of a string written in escaped form.
extern const XChar kEscapedType[];  // "escaped"

// The "xp.type" text of a type code, null when it has none (the writer's;
// the reader looks marks up in its own table, tree_parser.cpp).
const XChar* TypeName(int type);

// True when the text can be an element name as it stands (an XML 1.0 Name
// without a leading colon).
bool IsXmlName(const XChar* text, size_t length);
// True when every character can appear in XML (no NUL, no C0 controls other
// than tab/LF/CR, no U+FFFE/U+FFFF, no lone surrogates).
bool IsXmlText(const XChar* text, size_t length);

// Escaped form: "\\" for a backslash, "\uXXXX" for each UTF-16 unit that XML
// cannot carry, everything else as it stands.
XString EscapeText(const XChar* text, size_t length);
bool UnescapeText(const XChar* text, size_t length, XString* out);

}  // namespace xparam

#endif  // XPARAM_SRC_XML_NAMES_H
