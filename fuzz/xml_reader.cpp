// The XML reader of xparam.dll, text to tree, with its round trip: when a
// text is accepted, writing the tree and reading that text back gives an
// equal tree, and writing that tree again gives the same text. Every
// refusal comes with its account (DocReader::GetError): a reason, and a
// place inside the text whose line and column match its offset.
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
#include "tree_parser.h"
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

// The units of what the reader parsed (no BOM), and how many units of the
// input came before them and how many bytes each unit took there.
struct Parsed {
  std::string bytes;  // UTF-8
  Text units;         // UTF-16
  bool wide = false;
  std::size_t before = 0, unitBytes = 1;
};

Parsed WhatWasParsed(const std::uint8_t* data, std::size_t size, bool units) {
  Parsed p;
  if (units) {
    p.wide = true;
    p.units.assign(size / 2, Unit());
    for (std::size_t i = 0; i < p.units.size(); ++i) p.units[i] = static_cast<Unit>(data[2 * i] | (data[2 * i + 1] << 8));
    if (!p.units.empty() && p.units[0] == 0xFEFF) p.units.erase(0, 1), p.before = 1;
  } else if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    p.wide = true;
    p.before = 1;
    p.unitBytes = 2;
    for (std::size_t i = 2; i + 1 < size; i += 2)
      p.units.push_back(static_cast<Unit>(data[0] == 0xFE ? (data[i] << 8) | data[i + 1] : data[i] | (data[i + 1] << 8)));
  } else {
    p.before = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    p.bytes.assign(reinterpret_cast<const char*>(data) + p.before, size - p.before);
  }
  return p;
}

// A refusal says why and where: a reason of its kind, at a place inside
// what was parsed whose line and column match the offset. Only texts with
// marks are refused for a mark. An acceptance leaves no error.
void AccountsForTheVerdict(xparam::DocReader* reader, const std::uint8_t* data, std::size_t size, unsigned selector,
                           bool accepted) {
  xparam::ParseError e{-1, "unset", 7, 7, 7};
  const bool failed = reader->GetError(&e);
  if (accepted) {
    if (failed || e.kind != xparam::kParseOk || e.reason) Fail("an accepted text left an error");
    return;
  }
  if (!failed || !e.reason) Fail("a refusal without a reason");
  if (e.kind == xparam::kParseNoInput) {
    if (size != 0 || (selector & 1)) Fail("input refused as missing");
    return;
  }
  const Parsed p = WhatWasParsed(data, size, selector & 1);
  if (e.kind == xparam::kParseBadValueMark) {
    const Text mark = Literal("xp.");
    if (p.wide ? p.units.find(mark) == Text::npos : p.bytes.find("xp.") == std::string::npos)
      Fail("a text without marks refused for a mark");
  } else if (e.kind != xparam::kParseNotWellFormed) {
    Fail("a refusal of an unknown kind");
  }
  const std::size_t length = p.wide ? p.units.size() : p.bytes.size();
  // An odd UTF-16 byte count is refused at the stray last byte.
  const bool odd = !(selector & 1) && p.unitBytes == 2 && size % 2 != 0;
  const std::size_t offset = odd ? size - 1 : e.offset;
  if (!odd && (e.offset % p.unitBytes != 0 || e.offset / p.unitBytes < p.before ||
               e.offset / p.unitBytes - p.before > length))
    Fail("an error offset outside the text");
  const std::size_t unit = odd ? length : offset / p.unitBytes - p.before;
  std::size_t line = 0, column = 0;
  if (p.wide)
    xparam::LocateUnit(p.units.data(), p.units.size(), unit, &line, &column);
  else
    xparam::LocateUnit(p.bytes.data(), p.bytes.size(), unit, &line, &column);
  if (e.line != line || e.column != column) Fail("line and column do not match the offset");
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
  AccountsForTheVerdict(reader.r, data, size, selector, ok);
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
