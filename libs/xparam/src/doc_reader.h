// DocReader: bytes or text to a document node (an unnamed node whose only
// child is the root element). The XML form is described in xparam.h.
//
// Implementation choices: UTF-8 and UTF-16 are parsed as they are (no
// conversion, no copy; tree_parser.h); a document's nodes and short texts
// come from one arena freed with the last of them (node_arena.h), and a few
// full-size arena blocks are kept for the next parse. UTF-16 bytes from a
// file or memory are swapped into units once. A failed parse keeps why
// (GetError), its place translated back to what the caller handed over.
#ifndef XPARAM_SRC_DOC_READER_H
#define XPARAM_SRC_DOC_READER_H

#include <string>

#include "xparam/xparam.h"

#include "tree_parser.h"
#include "xstring.h"

namespace xparam {

class Node;

class Reader final : public DocReader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool XPARAM_CALL ParseString(const XChar* text, int length) override;
  bool XPARAM_CALL ParseMemory(const void* data, unsigned int size) override;
  bool XPARAM_CALL LoadFile(const XChar* path) override;
  bool XPARAM_CALL GetDocument(XParamNode** out) override;
  void XPARAM_CALL Destroy() override;
  void XPARAM_CALL SetNamesakeRoots(bool allow) override;
  bool XPARAM_CALL GetError(ParseError* error) override;

 private:
  ~Reader() = default;
  bool ParseBytes(const unsigned char* data, size_t size);
  // UTF-8 bytes or UTF-16 units, without BOM; on success the document is
  // replaced.
  // `unitsBefore` units (a byte order mark) preceded the text as handed
  // over, and each unit of the text was `unitBytes` of it (ParseMemory of
  // UTF-16: 2); error offsets are given in what was handed over.
  template <typename Unit>
  bool Parse(const Unit* text, size_t size, size_t unitsBefore = 0, size_t unitBytes = 1);
  bool Refuse(int kind, const char* reason);

  NodePtr document_;
  ParseError error_{kParseOk, nullptr, 0, 0, 0};
  bool namesakeRoots_ = false;
};

}  // namespace xparam

#endif  // XPARAM_SRC_DOC_READER_H
