// Reading and writing the runtime's own documents (registry documents, the
// runtime document, options, preload lists, application documents) through
// the document binding of xparam.dll.
//
// Reading rules shared by every document: any root element name is accepted;
// a field comes from the first child of its name; a field whose node is
// missing or holds another kind of value keeps the value it had. Writing:
// indent "\t", line break "\r\n", encoding "utf-8"; GUIDs as the 38-character
// text of StringFromGUID2, read back with CLSIDFromString.
#ifndef OXCORE_BASE_DOCUMENTIO_H
#define OXCORE_BASE_DOCUMENTIO_H

#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

#include <xparam/xparam.h>

namespace oxcore {
namespace doc {

// A document read whole from a file; Root() is its root element.
class Document {
 public:
  // False (and no root) when the document binding is absent, the file
  // cannot be read or parsed, or it has no root element; *why (when given)
  // then holds the reader's account, kind kParseOk when there is none.
  bool Load(const std::wstring& path, xparam::ParseError* why = nullptr);
  xparam::XParamNode* Root() const { return root_.Get(); }

 private:
  xparam::NodePtr root_;
};

// The first child of parent named name, or null.
xparam::NodePtr FirstChild(xparam::XParamNode* parent, const wchar_t* name);
// A name compared often: its length counted once.
struct FieldName {
  explicit FieldName(const wchar_t* name) : text(name) {}
  std::wstring_view text;
};
// The name of node (not null): its own text, valid while it lives; false
// when it has none to give.
bool NodeName(xparam::XParamNode* node, std::wstring_view* out);

// The next sibling bearing node's name, or null.
xparam::NodePtr NextNamesake(xparam::XParamNode* node);

// Value readers: false, with *out untouched, for a null node or a node that
// holds another kind of value.
bool ReadString(xparam::XParamNode* node, std::wstring* out);
// The node's own text, valid while the node lives (no copy).
bool ReadStringView(xparam::XParamNode* node, std::wstring_view* out);
bool ReadUShort(xparam::XParamNode* node, unsigned short* out);
bool ReadBool(xparam::XParamNode* node, bool* out);
// A string node that CLSIDFromString accepts; any other node leaves GUID_NULL.
// The usual braced form is read without ole32 (base/GuidParse.h), to the
// same result.
GUID ReadGuid(xparam::XParamNode* node);
// The same for a text already read.
GUID GuidOfText(std::wstring_view text);

// Field readers: the first child of parent named name, read as above.
void ReadStringField(xparam::XParamNode* parent, const wchar_t* name, std::wstring* out);
void ReadUShortField(xparam::XParamNode* parent, const wchar_t* name, unsigned short* out);
void ReadBoolField(xparam::XParamNode* parent, const wchar_t* name, bool* out);
void ReadGuidField(xparam::XParamNode* parent, const wchar_t* name, GUID* out);

// The StringFromGUID2 text of guid ("{XXXXXXXX-...}", 38 characters).
std::wstring GuidText(const GUID& guid);

// Builds a document below a scratch root and writes it. Nodes are named,
// given node mode 0 and appended to their parent as they are made.
class DocumentBuilder {
 public:
  // False when the document binding is absent.
  bool Begin();
  // The root element (named when written).
  xparam::XParamNode* Root() const { return root_.Get(); }

  // A new child element of parent, appended last; null on failure.
  xparam::NodePtr AddElement(xparam::XParamNode* parent, const wchar_t* name);
  bool AddString(xparam::XParamNode* parent, const wchar_t* name, const std::wstring& value);
  bool AddUShort(xparam::XParamNode* parent, const wchar_t* name, unsigned short value);
  bool AddGuid(xparam::XParamNode* parent, const wchar_t* name, const GUID& value);

  // Names the root element rootName and writes the document to path
  // (replacing the file only when the whole document was written).
  bool Write(const wchar_t* rootName, const std::wstring& path);

 private:
  xparam::NodePtr scratch_;
  xparam::NodePtr root_;
  bool failed_ = false;
};

}  // namespace doc
}  // namespace oxcore

#endif  // OXCORE_BASE_DOCUMENTIO_H
