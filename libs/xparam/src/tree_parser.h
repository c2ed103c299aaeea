// The reader's parser: text to the nodes of a document, in one pass that
// checks well-formedness as it builds.
//
// UTF-16 input is read as it is, without a conversion to UTF-8: markup is
// ASCII, so the same template reads bytes and 16-bit units.
//
// It takes exactly what the structure check of xml_lexer.h takes; the tests
// (and fuzzing) hold both to the same verdicts. CheckXmlStructure stays as
// the slower path that says where a document breaks. Beyond structure the
// reader refuses marks that do not parse (unknown "xp.type", numbers out of
// range, bad base64 or escapes).
//
// Text values, as the reader has always read them: text that is blank as it
// stands is layout and dropped; text with references or other characters is
// kept whole, except that beside child elements text blank once decoded
// ("&#32;") is dropped too; CDATA is always kept; comments and processing
// instructions split text into pieces that are judged one by one.
//
// Structure: a loop over the text with an explicit stack of open elements
// (no recursion, so the depth limit alone bounds memory); text and CDATA
// pieces are recorded as ranges of the input and decoded once, when their
// element closes and it is known whether it has children. Nodes and short
// texts come from a per-document arena (node_arena.h); names are interned
// per document, equal names sharing one immutable text. A first quick pass
// checks the encoding and the characters and notes whether a CR occurs; the
// text is then parsed where it lies, never copied: CR is whitespace in
// markup (as LF is), and text values apply end-of-line handling (CR LF and
// lone CR read as LF) as they are decoded. Nothing else in the markup can
// tell CR from LF.
#ifndef XPARAM_SRC_TREE_PARSER_H
#define XPARAM_SRC_TREE_PARSER_H

#include <cstddef>

#include "xstring.h"

namespace xparam {

class Node;

// Checks and parses a whole document, UTF-8 bytes (no BOM) or UTF-16 units
// (no BOM), appending the root element (and with namesakeRoots its
// namesakes) to `document`. On failure `document` may hold a partial tree;
// the caller drops it.
bool ParseXmlText(const char* text, size_t size, bool namesakeRoots, Node* document);
bool ParseXmlText(const XChar* text, size_t size, bool namesakeRoots, Node* document);

}  // namespace xparam

#endif  // XPARAM_SRC_TREE_PARSER_H
