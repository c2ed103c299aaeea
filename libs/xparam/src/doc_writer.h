// DocWriter: a node to XML text or to a file (replaced atomically).
#ifndef XPARAM_SRC_DOC_WRITER_H
#define XPARAM_SRC_DOC_WRITER_H

#include <string>

#include "xparam/xparam.h"

#include "xstring.h"

namespace xparam {

class Writer final : public DocWriter {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  const XChar* XPARAM_CALL WriteString(XParamNode* node, int* length, const XChar* indent,
                                         const XChar* lineBreak, Holder* holder) override;
  bool XPARAM_CALL WriteFile(XParamNode* node, const XChar* path, const XChar* indent,
                             const XChar* lineBreak, const XChar* encoding) override;
  void XPARAM_CALL Destroy() override;
  bool XPARAM_CALL WriteStringTo(XParamNode* node, const XChar* indent, const XChar* lineBreak,
                                 TextTarget* target) override;
  bool XPARAM_CALL WriteStringToAs(XParamNode* node, const XChar* rootName, const XChar* indent,
                                   const XChar* lineBreak, TextTarget* target) override;
  bool XPARAM_CALL WriteFileAs(XParamNode* node, const XChar* rootName, const XChar* path, const XChar* indent,
                               const XChar* lineBreak, const XChar* encoding) override;

 private:
  ~Writer() = default;
};

// The whole document as UTF-16 text, its declaration naming `encoding`.
// False when the node cannot be written as a document or the layout strings
// are not XML whitespace. With a rootName the node is the root element, under
// rootName when it has no name (false when rootName is no XML name); without,
// a node without a name is a document whose one child is the root element.
bool FormatDocument(XParamNode* node, const XChar* indent, const XChar* lineBreak, const XChar* encoding,
                    XString* out, const XChar* rootName = nullptr);

}  // namespace xparam

#endif  // XPARAM_SRC_DOC_WRITER_H
