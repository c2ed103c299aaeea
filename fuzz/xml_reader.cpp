// The XML reader of xparam.dll, text to tree, with its round trip: when a
// text is accepted, writing the tree and reading that text back gives an
// equal tree, and writing that tree again gives the same text. The verdict
// is also held against the strict structure check (xml_lexer.h): the reader
// never takes what it refuses, and takes all it takes unless "xp." marks are
// involved (the reader's only refusals beyond structure).
//
// Input: one selector byte, then the document.
//   bit 0: 0 = the bytes through ParseMemory (UTF-8, BOMs), 1 = 16-bit
//          little-endian units through ParseString (an odd last byte dropped)
//   bit 1: namesake roots allowed
//   bit 2, 3: layout of the writes: none, "\t" + "\r\n", "  " + "\n", "" + " "
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TreeCompare.h"
#include "doc_reader.h"
#include "doc_writer.h"
#include "utf.h"
#include "xml_lexer.h"
#include "xparam/xparam.h"
#include "xstring.h"

namespace {

using Unit = xparam::XChar;
using Text = xparam::XString;

using oxfuzz::Literal;
using oxfuzz::NameOf;
using xparam::NodePtr;
using xparam::XParamNode;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "round trip broken: %s\n", what);
  std::abort();
}

struct Layout {
  const char* indent;
  const char* lineBreak;
};
const Layout kLayouts[] = {{nullptr, nullptr}, {"\t", "\r\n"}, {"  ", "\n"}, {"", " "}};

struct ReaderPtr {
  xparam::DocReader* r = new xparam::Reader();
  ~ReaderPtr() {
    if (r) r->Destroy();
  }
};
struct WriterPtr {
  xparam::DocWriter* w = new xparam::Writer();
  ~WriterPtr() {
    if (w) w->Destroy();
  }
};

void SameTree(XParamNode* a, XParamNode* b) {
  const std::string difference = oxfuzz::FirstDifference(oxfuzz::Flatten(a), oxfuzz::Flatten(b));
  if (!difference.empty()) Fail(difference.c_str());
}

// Writes node; false when the writer refuses.
bool Write(xparam::DocWriter* w, XParamNode* node, const Layout& layout, Text* out) {
  Text indent = Literal(layout.indent), lineBreak = Literal(layout.lineBreak);
  xparam::Holder h;
  int length = -1;
  const Unit* text = w->WriteString(node, &length, layout.indent ? indent.c_str() : nullptr,
                                    layout.lineBreak ? lineBreak.c_str() : nullptr, &h);
  if (!text) return false;
  if (length < 0) Fail("negative length");
  out->assign(text, static_cast<std::size_t>(length));
  return true;
}

// node (a document node or a named root) written, read back, compared, and
// written again.
void RoundTrip(XParamNode* node, const Layout& layout) {
  WriterPtr writer;
  Text first;
  if (!Write(writer.w, node, layout, &first)) Fail("an accepted tree cannot be written");
  ReaderPtr reader;
  if (!reader.r->ParseString(first.data(), static_cast<int>(first.size()))) Fail("written text is refused");
  NodePtr again;
  if (!reader.r->GetDocument(again.Receive())) Fail("no document after a parse");
  // A named root comes back as the head child of a document node.
  NameOf(node).empty() ? SameTree(node, again.Get()) : [&] {
    NodePtr root;
    if (!again->GetHeadChild(root.Receive())) Fail("no root read back");
    SameTree(node, root.Get());
  }();
  Text second;
  if (!Write(writer.w, again.Get(), layout, &second)) Fail("a tree read back cannot be written");
  if (first != second) Fail("second write differs");
}

// The UTF-8 text the reader parses, decoded as the reader decodes it; false
// when the encoding is refused already.
bool DecodedText(const std::uint8_t* data, std::size_t size, bool units, std::string* out) {
  if (units) {
    Text text(size / 2, Unit());
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<Unit>(data[2 * i] | (data[2 * i + 1] << 8));
    std::size_t skip = !text.empty() && text[0] == 0xFEFF ? 1 : 0;
    return xparam::Utf16ToUtf8(text.data() + skip, text.size() - skip, out);
  }
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
    return xparam::Utf16BytesToUtf8(data + 2, size - 2, data[0] == 0xFE, out);
  std::size_t skip = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
  out->assign(reinterpret_cast<const char*>(data) + skip, size - skip);
  return true;
}

void SameVerdictAsTheStrictCheck(const std::uint8_t* data, std::size_t size, unsigned selector, bool accepted) {
  std::string text;
  bool strict = size > 0 && DecodedText(data, size, selector & 1, &text);
  const bool plain = text.find("xp.") == std::string::npos;
  strict = strict && xparam::NormalizeXmlText(&text) && xparam::CheckXmlStructure(text, nullptr, selector & 2);
  if (accepted && !strict) Fail("the reader took what the strict check refuses");
  if (!accepted && strict && plain) Fail("the reader refused what the strict check takes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const unsigned selector = data[0];
  ++data;
  --size;
  const Layout& layout = kLayouts[(selector >> 2) & 3];
  ReaderPtr reader;
  if (!reader.r) Fail("no reader");
  // A document from before, which a refused text must leave in place.
  const Text earlier = Literal("<earlier/>");
  NodePtr before;
  if (!reader.r->ParseString(earlier.data(), static_cast<int>(earlier.size())) ||
      !reader.r->GetDocument(before.Receive()))
    Fail("a plain document refused");
  reader.r->SetNamesakeRoots((selector & 2) != 0);
  bool ok;
  if (selector & 1) {
    Text units(size / 2, Unit());
    for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<Unit>(data[2 * i] | (data[2 * i + 1] << 8));
    ok = reader.r->ParseString(units.data(), static_cast<int>(units.size()));
  } else {
    ok = reader.r->ParseMemory(data, static_cast<unsigned>(size));
  }
  SameVerdictAsTheStrictCheck(data, size, selector, ok);
  NodePtr doc;
  const bool got = reader.r->GetDocument(doc.Receive());
  if (!ok) {
    if (!got || doc != before) Fail("a refused text replaced the earlier document");
    return 0;
  }
  if (!got || !doc || doc == before) Fail("accepted without a new document");
  if (doc->GetChildrenCount() < 1) Fail("a document without a root");
  if (doc->GetChildrenCount() == 1) {
    RoundTrip(doc.Get(), layout);
  } else {
    // Namesake roots: each written as a root of its own. Their node names
    // may differ: an "xp.name" mark renames any element it is on, and one
    // renamed to nothing cannot be written alone (an unnamed node is a
    // document to the writer).
    if (!(selector & 2)) Fail("several roots without namesake roots");
    NodePtr child;
    doc->GetFirstChild(child.Receive());
    while (child) {
      if (!NameOf(child.Get()).empty()) RoundTrip(child.Get(), layout);
      NodePtr next;
      child->GetNextSibling(next.Receive());
      child = next;
    }
  }
  return 0;
}
