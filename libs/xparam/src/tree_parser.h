// The reader's parser: text to the nodes of a document, in one pass that
// checks well-formedness as it builds.
//
// UTF-16 input is read as it is, without a conversion to UTF-8: markup is
// ASCII, so the same template reads bytes and 16-bit units.
//
// It is the library's one XML grammar: what it refuses, it refuses with a
// reason and the place (ParseFailure), found only once the parse has failed,
// so that documents that parse pay nothing for it. Beyond structure the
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
// tell CR from LF. For UTF-16 that pass also writes a byte a unit (ASCII as
// it is, every other unit a byte from 0x80), in a block kept for the next
// parse: the scans read 16 of those bytes at a time instead of 32 bytes of
// units, and marks and numbers are read from them; names and text values
// always come from the units.
//
// Speed: the time of a document is mostly the chain of block scans, each
// starting where the one before it stopped. So the blank layout before a
// start tag and the tag's name come from one block, and a typed scalar leaf
// as the writer writes it (<a xp.type="int">12</a>) is read in one go, its
// mark and the start of its text from one block, without the records the
// general loop keeps (attributes, open elements, pieces of text). The
// shortcut takes a strict subset of what the loop takes and reads it into
// the same node; for anything else it changes nothing and the loop reads
// the element from the same '<', so that every refusal keeps its reason
// and place. The start tag of such a leaf is kept with its name, and the
// next leaf of that name with the same start tag, byte for byte, is known
// by one compare (the fields of records come round in the same order).
#ifndef XPARAM_SRC_TREE_PARSER_H
#define XPARAM_SRC_TREE_PARSER_H

#include <cstddef>

#include "xparam/xparam.h"
#include "xstring.h"

namespace xparam {

class Node;

// Elements nested deeper than this are refused.
constexpr size_t kMaxXmlDepth = 1000;

// Why and where a parse failed: the first offending unit of the text, as a
// unit offset and as line and column (both from 1; CR LF, lone CR and LF
// each end a line), and a short English reason. kind is a ParseErrorKind.
struct ParseFailure {
  int kind = kParseOk;
  const char* reason = nullptr;
  size_t offset = 0;
  size_t line = 0;
  size_t column = 0;
};

// Checks and parses a whole document, UTF-8 bytes (no BOM) or UTF-16 units
// (no BOM), appending the root element (and with namesakeRoots its
// namesakes) to `document`. On failure `document` may hold a partial tree,
// which the caller drops, and *failure (when given) says why.
bool ParseXmlText(const char* text, size_t size, bool namesakeRoots, Node* document, ParseFailure* failure);
bool ParseXmlText(const XChar* text, size_t size, bool namesakeRoots, Node* document, ParseFailure* failure);

// Line and column of the unit at `offset` (which may be `size`, the end).
void LocateUnit(const char* text, size_t size, size_t offset, size_t* line, size_t* column);
void LocateUnit(const XChar* text, size_t size, size_t offset, size_t* line, size_t* column);

}  // namespace xparam

#endif  // XPARAM_SRC_TREE_PARSER_H
