// Reading an xparam tree through the node interface into a FlatTree, and
// comparing two trees. The xparam it names is whichever the including file
// is built against: the differential target's reference side includes it
// with the namespace renamed, so the functions that take nodes differ by
// their parameter types and never clash.
#ifndef OX_FUZZ_TREE_COMPARE_H
#define OX_FUZZ_TREE_COMPARE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "FlatTree.h"
#include "xparam/xparam.h"

namespace oxfuzz {

static_assert(std::is_same<xparam::XChar, char16_t>::value, "native builds read UTF-16 as char16_t");

inline std::u16string Literal(const char* ascii) {
  std::u16string t;
  if (ascii)
    for (; *ascii; ++ascii) t.push_back(static_cast<char16_t>(*ascii));
  return t;
}

// False when the node answers no name.
inline bool NameOf(xparam::XParamNode* n, std::u16string* out) {
  const xparam::XChar* text = nullptr;
  int length = 0;
  xparam::Holder h;
  if (!n->GetName(&text, &length, &h)) return false;
  out->assign(text, static_cast<std::size_t>(length));
  return true;
}

inline std::u16string NameOf(xparam::XParamNode* n) {
  std::u16string name;
  return NameOf(n, &name) ? name : Literal("<no name>");
}

// The value as text; blob bytes and pointer bits as units. False when it has none.
inline bool ValueOf(xparam::XParamNode* n, std::u16string* out) {
  xparam::Holder h;
  if (n->GetType() == xparam::kTypeBlob) {
    const unsigned char* data = nullptr;
    unsigned size = 0;
    if (!n->GetBlob(&data, &size, &h)) return false;
    out->assign(data, data + size);
    return true;
  }
  if (n->GetType() == xparam::kTypePointer) {
    void* p = nullptr;
    if (!n->GetPointer(&p)) return false;
    for (std::uintptr_t v = reinterpret_cast<std::uintptr_t>(p), i = 0; i < sizeof v; ++i, v >>= 8)
      out->push_back(static_cast<char16_t>(v & 0xFF));
    return true;
  }
  const xparam::XChar* text = nullptr;
  int length = 0;
  if (!n->GetString(&text, &length, &h)) return false;
  out->assign(text, static_cast<std::size_t>(length));
  return true;
}

// node and its subtree appended to *out in document order; node's depth is depth.
inline void Flatten(xparam::XParamNode* node, int depth, FlatTree* out) {
  const std::size_t at = out->size();
  out->emplace_back();
  {
    NodeRecord& r = out->back();
    r.depth = depth;
    r.named = NameOf(node, &r.name);
    r.type = node->GetType();
    r.hasValue = ValueOf(node, &r.value);
    r.childCount = node->GetChildrenCount();
  }
  unsigned broken = 0;
  xparam::NodePtr child, previous, head;
  node->GetHeadChild(head.Receive());
  node->GetFirstChild(child.Receive());
  if (head != child) broken |= 2;
  while (child) {
    xparam::NodePtr parent, back;
    if (!child->GetParent(parent.Receive()) || parent.Get() != node) broken |= 1;
    child->GetPrevSibling(back.Receive());
    if (back != previous) broken |= 4;
    Flatten(child.Get(), depth + 1, out);
    xparam::NodePtr next;
    child->GetNextSibling(next.Receive());
    previous = child;
    child = next;
  }
  xparam::NodePtr last;
  node->GetLastChild(last.Receive());
  if (last != previous) broken |= 4;
  (*out)[at].brokenLinks = broken;
}

inline FlatTree Flatten(xparam::XParamNode* node) {
  FlatTree tree;
  if (node) Flatten(node, 0, &tree);
  return tree;
}

// Gives reader (which it destroys) earlier, then, with namesake roots as
// asked, the input: UTF-16 units through ParseString, else bytes through
// ParseMemory.
inline ParseOutcome ReadWith(xparam::DocReader* reader, const std::u16string& earlier, const std::uint8_t* bytes,
                             std::size_t size, const std::u16string* units, bool namesakeRoots) {
  ParseOutcome outcome;
  // A refused input leaves this one in place, and the reader has parsed once before.
  reader->ParseString(earlier.data(), static_cast<int>(earlier.size()));
  reader->SetNamesakeRoots(namesakeRoots);
  outcome.accepted = units ? reader->ParseString(units->data(), static_cast<int>(units->size()))
                           : reader->ParseMemory(bytes, static_cast<unsigned>(size));
  xparam::NodePtr document;
  if (reader->GetDocument(document.Receive())) outcome.document = Flatten(document.Get());
#if defined(OX_FUZZ_READER_ERRORS)
  xparam::ParseError error;
  if (reader->GetError(&error)) {
    outcome.hasError = true;
    outcome.errorKind = error.kind;
    outcome.reason = error.reason ? error.reason : "";
    outcome.line = error.line;
    outcome.column = error.column;
    outcome.offset = error.offset;
  }
#endif
  reader->Destroy();
  return outcome;
}

}  // namespace oxfuzz

#endif  // OX_FUZZ_TREE_COMPARE_H
