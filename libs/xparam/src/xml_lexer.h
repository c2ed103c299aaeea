// A strict pass over a document before RapidXML builds its tree. RapidXML is
// lenient (it accepts several roots, unknown entities, stray '&' and '<' in
// attributes, and stops silently at a NUL byte) and recursive, so this pass
// rejects what is not well-formed XML and documents nested deeper than the
// limit, which keeps RapidXML's recursion bounded.
#ifndef XPARAM_SRC_XML_LEXER_H
#define XPARAM_SRC_XML_LEXER_H

#include <cstddef>
#include <string>

namespace xparam {

// Elements nested deeper than this are refused by the reader.
constexpr size_t kMaxXmlDepth = 1000;

// Where a check failed: a byte offset into the text it was given (for
// NormalizeXmlText, into the part already normalised, which keeps the line
// count of the original) and a short English reason.
struct XmlError {
  size_t offset = 0;
  const char* reason = nullptr;
};

// Checks that the bytes are UTF-8 made of XML characters and applies XML's
// end-of-line handling (CR LF and lone CR become LF) in place. On failure
// the text is left normalised up to error->offset only.
bool NormalizeXmlText(std::string* text, XmlError* error = nullptr);

// Checks the structure of a normalized document: one root element, matched
// tags, quoted attributes without '<', each named once per tag, known entities and character
// references, markup (comments, CDATA, processing instructions, DOCTYPE)
// terminated, nesting within kMaxXmlDepth. With namesakeRoots, further
// top-level elements bearing the root's name are allowed after it (nothing
// else changes: other names, text or CDATA between them are still refused).
// error, when given, receives where the check failed.
bool CheckXmlStructure(const std::string& text, XmlError* error, bool namesakeRoots = false);

}  // namespace xparam

#endif  // XPARAM_SRC_XML_LEXER_H
