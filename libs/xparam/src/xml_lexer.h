// The strict well-formedness check on its own, for tools that must say where
// a document breaks (an offset and a reason). The reader (tree_parser.h)
// applies the same rules inline while it builds; the tests hold the two to
// the same verdicts on structure. Marks ("xp.type" and the like) are the
// reader's alone.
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
// tags, quoted attributes without '<' and without duplicates, known entities
// and character references, markup (comments, CDATA, processing
// instructions, DOCTYPE) terminated, a DOCTYPE whose quoted literals hide no
// '>' or brackets, nesting within kMaxXmlDepth. With namesakeRoots, further
// top-level elements bearing the root's name are allowed after it (nothing
// else changes: other names, text or CDATA between them are still refused).
// error, when given, receives where the check failed.
bool CheckXmlStructure(const std::string& text, XmlError* error, bool namesakeRoots = false);

}  // namespace xparam

#endif  // XPARAM_SRC_XML_LEXER_H
