/*
 * Formats a node tree as XML text and delivers it to a string, a caller's buffer or a file. The
 * writing methods all end in FormatDocument, which checks the arguments, picks the root element
 * and lets DocumentFormatter append the tree to one string. WriteString goes through WriteStringTo
 * to WriteStringToAs, and WriteFile through WriteFileAs, which encodes the text before any file is
 * touched. Writer keeps no state between calls, and its writing methods answer failures,
 * exceptions included, with false or null.
 */
#include "doc_writer.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "base64.h"
#include "file_io.h"
#include "node.h"
#include "scratch_text.h"
#include "shared_buffer.h"
#include "text_format.h"
#include "utf.h"
#include "xml_names.h"

namespace xparam {
namespace {

// A null string passes and means no layout. Anything but whitespace would become content of the
// elements it is written between.
bool IsLayout(const XChar* text) {
  for (; text && *text; ++text) {
    if (!IsXmlSpace(*text)) return false;
  }
  return true;
}

// True for an empty text too; Open relies on this to send empty values down the same path as
// whitespace.
bool IsBlank(const XString& text) {
  for (XChar c : text) {
    if (!IsXmlSpace(c)) return false;
  }
  return true;
}

// A parser turns a bare carriage return into a line feed, and a tab or line feed inside an
// attribute into a space, so these go out as character references where they would be lost.
// Escaping '>' keeps "]]>" out of element content, where XML forbids it.
void AppendEscaped(const XString& text, bool attribute, XString* out) {
  for (XChar c : text) {
    switch (c) {
      case '&': out->append(XP_TEXT("&amp;")); break;
      case '<': out->append(XP_TEXT("&lt;")); break;
      case '>': out->append(XP_TEXT("&gt;")); break;
      case '\r': out->append(XP_TEXT("&#13;")); break;
      case '"': out->append(attribute ? XP_TEXT("&quot;") : XP_TEXT("\"")); break;
      case '\t': out->append(attribute ? XP_TEXT("&#9;") : XP_TEXT("\t")); break;
      case '\n': out->append(attribute ? XP_TEXT("&#10;") : XP_TEXT("\n")); break;
      default: out->push_back(c);
    }
  }
}

// Widening name char by char is right only for ASCII. The value is escaped here, so callers must
// not do it first.
void AppendAttribute(const char* name, const XString& value, XString* out) {
  out->push_back(' ');
  for (const char* p = name; *p; ++p) out->push_back(static_cast<XChar>(*p));
  out->append(XP_TEXT("=\""));
  AppendEscaped(value, true, out);
  out->push_back('"');
}

// Appends one element tree to out_. The layout strings and rootName are kept as bare pointers, so
// they must outlive the formatter.
class DocumentFormatter {
 public:
  // renamed (may be null) is written under rootName.
  DocumentFormatter(const XChar* indent, const XChar* lineBreak, XString* out, Node* renamed = nullptr,
                    const XChar* rootName = nullptr)
      : indent_(indent ? indent : XP_TEXT("")), lineBreak_(lineBreak ? lineBreak : XP_TEXT("")), out_(out),
        renamed_(renamed), rootName_(rootName) {}

  // Walks the tree with its own stacks instead of recursion, so deep documents do not use up the
  // call stack. open holds the elements whose end tag is still due, and cursors, in step with it,
  // the next child to write for each. A root without children is finished by the first Open.
  void Write(Node* root) {
    if (!Open(root)) return;
    std::vector<Node*> cursors{root->first_child()};
    std::vector<Node*> open{root};
    while (!open.empty()) {
      Node* next = cursors.back();
      if (next) {
        // Move on to the sibling before going down: the push below makes another entry the back
        // one.
        cursors.back() = next->next_sibling();
        // With only the root open, its children are at depth 1; the root's end tag below goes back
        // to 1 - 1 = 0.
        NewLine(open.size());
        if (Open(next)) {
          open.push_back(next);
          cursors.push_back(next->first_child());
        }
      } else {
        NewLine(open.size() - 1);
        Close(open.back());
        open.pop_back();
        cursors.pop_back();
      }
    }
  }

 private:
  void NewLine(size_t depth) {
    out_->append(lineBreak_);
    if (*indent_) {
      for (size_t i = 0; i < depth; ++i) out_->append(indent_);
    }
  }

  // Start and end tag both come through here, so they match even when the name is replaced. A name
  // that is missing or not valid in XML gives kEscapedElement, and Open puts the real name in an
  // attribute.
  void Tag(Node* node) {
    if (node == renamed_) {
      out_->append(rootName_);
      return;
    }
    const TextRef& name = node->name();
    if (name && IsXmlName(name.get()->data().data(), name.get()->data().size())) {
      out_->append(name.get()->data());
    } else {
      out_->append(kEscapedElement);
    }
  }

  void Close(Node* node) {
    out_->append(XP_TEXT("</"));
    Tag(node);
    out_->push_back('>');
  }

  // Writes the start tag; a node without children is written whole. Answers
  // whether children follow.
  bool Open(Node* node) {
    // The switch settles two things: text, the value as characters, and mark, the type attribute.
    // A null mark writes no type, as for an empty value or an ordinary string.
    XString text;
    const XChar* mark = nullptr;
    const Value& v = node->value();
    switch (v.type()) {
      case kTypeEmpty:
        break;
      case kTypeString: {
        const TextView s = v.text().get()->data();
        if (s.empty()) {
          // Without the mark, an empty string would be written just like a node that has no value.
          mark = TypeName(kTypeString);
        } else if (IsXmlText(s.data(), s.size())) {
          text = s;
        } else {
          // These characters cannot stand in XML even as references, so the text is escaped and
          // marked for the reader to undo.
          mark = kEscapedType;
          text = EscapeText(s.data(), s.size());
        }
        break;
      }
      case kTypeBlob: {
        const std::vector<unsigned char>& b = v.bytes().get()->data();
        mark = TypeName(kTypeBlob);
        Base64Encode(b.data(), b.size(), &text);
        break;
      }
      case kTypePointer: {
        void* p = nullptr;
        v.ToPointer(&p);
        mark = TypeName(kTypePointer);
        text = FormatPointer(p);
        break;
      }
      case kTypeUnknown:
      case kTypeDispatch:
        mark = TypeName(v.type());  // the reference itself cannot be written
        break;
      default: {
        TextRef t;
        v.ToText(&t);
        mark = TypeName(v.type());
        if (t) text = t.get()->data();
      }
    }

    out_->push_back('<');
    Tag(node);
    const TextRef& name = node->name();
    // The same test as in Tag, so the attribute appears exactly when the tag is kEscapedElement. A
    // node without a name gets an empty attribute. The renamed root has rootName as its tag and
    // needs none.
    if (node != renamed_ && (!name || !IsXmlName(name.get()->data().data(), name.get()->data().size()))) {
      AppendAttribute(kAttrName,
                      name ? EscapeText(name.get()->data().data(), name.get()->data().size()) : XString(), out_);
    }
    if (mark) AppendAttribute(kAttrType, mark, out_);
    // Text that is only whitespace is dropped by the parser as layout, and
    // beside children it would mix with the layout: an attribute keeps it.
    if (node->first_child() || IsBlank(text)) {
      // An empty text reaches this point too and needs no attribute.
      if (!text.empty()) AppendAttribute(kAttrValue, text, out_);
      if (node->first_child()) {
        out_->push_back('>');
        return true;
      }
      // The text is already in the attribute; left in place, it would be written again as content.
      text.clear();
    }
    if (text.empty()) {
      out_->append(XP_TEXT("/>"));
    } else {
      out_->push_back('>');
      AppendEscaped(text, false, out_);
      Close(node);
    }
    return false;
  }

  const XChar* indent_;
  const XChar* lineBreak_;
  XString* out_;
  Node* renamed_;
  const XChar* rootName_;
};

// Only capitals in a are folded, so b must be given in lower case. Both strings have to end
// together: "utf-1" does not match "utf-16".
bool SameAscii(const XChar* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    XChar x = *a >= 'A' && *a <= 'Z' ? static_cast<XChar>(*a - 'A' + 'a') : *a;
    if (x != static_cast<XChar>(*b)) return false;
  }
  return *a == 0 && *b == 0;
}

// Canonical encoding name, or null when the writer cannot produce it.
const XChar* EncodingName(const XChar* encoding) {
  if (!encoding || !*encoding || SameAscii(encoding, "utf-8") || SameAscii(encoding, "utf8")) return XP_TEXT("utf-8");
  if (SameAscii(encoding, "utf-16") || SameAscii(encoding, "utf16")) return XP_TEXT("utf-16");
  return nullptr;
}

// WriteString's own destination: a string of exactly the text's size.
struct StringTarget final : TextTarget {
  // Answers null instead of throwing, which WriteStringToAs takes as a failure.
  XChar* XPARAM_CALL Reserve(int length) override {
    try {
      text.resize(static_cast<size_t>(length));
      return &text[0];
    } catch (...) {
      return nullptr;
    }
  }
  XString text;
};

}  // namespace

bool FormatDocument(XParamNode* node, const XChar* indent, const XChar* lineBreak, const XChar* encoding,
                    XString* out, const XChar* rootName) {
  Node* n = Node::FromInterface(node);
  if (!n || !IsLayout(indent) || !IsLayout(lineBreak)) return false;
  if (rootName && !IsXmlName(rootName, XLength(rootName))) return false;
  Node* root = n;
  Node* renamed = nullptr;
  if (rootName) {
    // A node that has a name keeps it, and rootName is then only checked, not used.
    if (!n->name()) renamed = n;
  } else if (!n->name()) {
    // A document node: its one child is the root element.
    if (n->value().type() != kTypeEmpty || n->child_count() != 1) return false;
    root = n->first_child();
  }
  out->assign(XP_TEXT("<?xml version=\"1.0\" encoding=\""));
  // Goes in unescaped, so encoding must be a plain name and not null; the callers here pass fixed
  // names.
  out->append(encoding);
  out->append(XP_TEXT("\"?>"));
  if (lineBreak) out->append(lineBreak);
  DocumentFormatter(indent, lineBreak, out, renamed, rootName).Write(root);
  if (lineBreak) out->append(lineBreak);
  return true;
}

const XChar* XPARAM_CALL Writer::WriteString(XParamNode* node, int* length, const XChar* indent,
                                               const XChar* lineBreak, Holder* holder) {
  try {
    // The text must outlive this call: without a holder there is nowhere to keep it.
    if (!holder) return nullptr;
    StringTarget target;
    // A success also means that the size fits an int, which the cast below depends on.
    if (!WriteStringTo(node, indent, lineBreak, &target)) return nullptr;
    TextRef t = MakeText(std::move(target.text));
    // The holder gets a reference of its own, so the buffer lives on when t goes, and the returned
    // pointer is good for as long as the holder keeps it.
    holder->Reset(t.NewRef());
    if (length) *length = static_cast<int>(t.get()->data().size());
    return t.get()->data().c_str();
  } catch (...) {
    return nullptr;
  }
}

bool XPARAM_CALL Writer::WriteFile(XParamNode* node, const XChar* path, const XChar* indent,
                                   const XChar* lineBreak, const XChar* encoding) {
  return WriteFileAs(node, nullptr, path, indent, lineBreak, encoding);
}

bool XPARAM_CALL Writer::WriteFileAs(XParamNode* node, const XChar* rootName, const XChar* path,
                                     const XChar* indent, const XChar* lineBreak, const XChar* encoding) {
  try {
    const XChar* name = EncodingName(encoding);
    if (!path || !*path || !name) return false;
    ScratchText scratch;
    // Another name for the string that FormatDocument fills below, not a copy.
    const XString& text = *scratch.get();
    if (!FormatDocument(node, indent, lineBreak, name, scratch.get(), rootName)) return false;
    std::string bytes;
    // EncodingName answers one of two spellings, which differ at index 4: '8' in "utf-8" and '1'
    // in "utf-16".
    if (name[4] == '8') {
      if (!Utf16ToUtf8(text.data(), text.size(), &bytes)) return false;
    } else {
      bytes.reserve(2 + text.size() * 2);
      // The mark for low byte first, the order used below: 'A' becomes 41 00. ParseBytes needs the
      // mark to recognise UTF-16.
      bytes.append("\xFF\xFE");
      for (XChar c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
      }
    }
    // Reached only with the complete bytes, so a formatting or encoding failure leaves the old
    // file alone.
    return ReplaceWholeFile(path, bytes);
  } catch (...) {
    return false;
  }
}

void XPARAM_CALL Writer::Destroy() { delete this; }

bool XPARAM_CALL Writer::WriteStringTo(XParamNode* node, const XChar* indent, const XChar* lineBreak,
                                       TextTarget* target) {
  return WriteStringToAs(node, nullptr, indent, lineBreak, target);
}

// The document is built in full before the target is asked for room, so Reserve is called once,
// with the exact length in units, and not at all when formatting fails. No terminating zero is
// written.
bool XPARAM_CALL Writer::WriteStringToAs(XParamNode* node, const XChar* rootName, const XChar* indent,
                                         const XChar* lineBreak, TextTarget* target) {
  try {
    if (!target) return false;
    ScratchText scratch;
    const XString& text = *scratch.get();
    if (!FormatDocument(node, indent, lineBreak, XP_TEXT("utf-16"), scratch.get(), rootName) ||
        text.size() > static_cast<size_t>(INT_MAX))
      return false;
    XChar* room = target->Reserve(static_cast<int>(text.size()));
    if (!room) return false;
    std::copy(text.begin(), text.end(), room);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace xparam
