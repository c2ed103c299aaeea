// DocReader: bytes or text to a document node (an unnamed node whose only
// child is the root element). The XML form is described in xparam.h.
//
// Implementation choices: UTF-8 and UTF-16 are parsed as they are (no
// conversion, no copy; tree_parser.h); a document's nodes and short texts
// come from one arena freed with the last of them (node_arena.h), and a few
// full-size arena blocks are kept for the next parse. UTF-16 bytes from a
// file or memory are swapped into units once.
#ifndef XPARAM_SRC_DOC_READER_H
#define XPARAM_SRC_DOC_READER_H

#include <string>

#include "xparam/xparam.h"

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

 private:
  ~Reader() = default;
  bool ParseBytes(const unsigned char* data, size_t size);
  // UTF-8 bytes or UTF-16 units, without BOM; on success the document is
  // replaced.
  template <typename Unit>
  bool Parse(const Unit* text, size_t size);

  NodePtr document_;
  bool namesakeRoots_ = false;
};

}  // namespace xparam

#endif  // XPARAM_SRC_DOC_READER_H
