// The reader's parser: UTF-8 text to the nodes of a document, in one pass
// that checks well-formedness as it builds.
//
// UTF-16 input is read as it is, without a conversion to UTF-8: markup is
// ASCII, so the same template reads bytes and 16-bit units.
//
// It takes exactly what the strict check of xml_lexer.h takes (and refuses
// what it refuses, with the few additions listed below), and it builds the
// tree the XML form of xparam.h describes. CheckXmlStructure stays as the
// slower path that says where a document breaks; the tests hold both to the
// same verdicts.
//
// Structure: a loop over the text with an explicit stack of open elements
// (no recursion, so the depth limit alone bounds memory); text and CDATA
// pieces are recorded as ranges of the input and decoded once, when their
// element closes and it is known whether blank pieces are layout. Element
// and attribute names are interned per document: equal names share one
// immutable text buffer. A first quick pass checks the encoding and the
// characters; input without CR is then parsed where it lies, input with CR
// normalised into a copy first.
//
// Refused beyond the structure check (as the earlier reader did):
// - a DOCTYPE whose quoted literals hide '>' or brackets, i.e. where ending
//   it by quotes and by brackets alone disagree;
// - marks that do not parse (unknown "xp.type", numbers out of range, bad
//   base64 or escapes).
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
