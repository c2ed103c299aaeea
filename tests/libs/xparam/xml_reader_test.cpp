#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace xptest {
namespace {

// The bytes are a std::string because some rows hold NULs, which a plain C string would cut short.
struct BadInput {
  const char* label;
  std::string bytes;
};

// googletest finds this by its name and the argument's namespace and uses it to print the
// parameter, so a failing case shows its label and not the raw bytes.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.label; }

// Balanced elements, one inside the other: Nested(2) gives <a><a></a></a>.
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s;
}

std::string Unclosed(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<a>";
  return s;
}

// Each row should break one rule, so that a refusal points at that rule. Rows that must keep bytes
// after a NUL pass an explicit length, which has to be recounted when the literal changes: <a>x,
// NUL, y</a> is 4 + 1 + 5 = 10. Labels must stay unique, since one test below picks out a row by
// its label.
const BadInput kBadInputs[] = {
    {"empty", ""},
    {"only whitespace", " \r\n\t"},
    {"only a declaration", "<?xml version=\"1.0\"?>"},
    {"only a comment", "<!-- nothing -->"},
    {"text, no element", "hello"},
    {"truncated start tag", "<root"},
    {"truncated element", "<root><a>1</a>"},
    {"truncated end tag", "<root></roo"},
    {"truncated attribute", "<root a=\"1"},
    {"truncated comment", "<root><!-- x</root>"},
    {"double hyphen inside a comment", "<root><!-- a -- b --></root>"},
    {"comment ending in three hyphens", "<root><!-- a ---></root>"},
    {"double hyphen in a comment before the root", "<!-- a -- b --><root/>"},
    {"truncated CDATA", "<root><![CDATA[x</root>"},
    {"mismatched closing tag", "<a><b></a></b>"},
    {"wrong closing name", "<a></b>"},
    {"closing tag without opening", "</a>"},
    {"two roots", "<a/><b/>"},
    {"two roots with text", "<a>1</a><a>2</a>"},
    {"text after root", "<a/>tail"},
    {"text before root", "lead<a/>"},
    {"unknown entity", "<a>&bogus;</a>"},
    {"unknown entity in attribute", "<a b=\"&bogus;\"/>"},
    {"bare ampersand", "<a>fish & chips</a>"},
    {"unterminated reference", "<a>&amp</a>"},
    {"reference to NUL", "<a>&#0;</a>"},
    {"reference to a control", "<a>&#x1;</a>"},
    {"reference to a surrogate", "<a>&#xD800;</a>"},
    {"reference past Unicode", "<a>&#x110000;</a>"},
    {"huge decimal reference", "<a>&#99999999999999999999;</a>"},
    {"uppercase hex marker", "<a>&#X41;</a>"},
    {"duplicate attribute", "<a b=\"1\" b=\"2\"/>"},
    {"duplicate marker attribute", "<a xp.type=\"int\" xp.type=\"int\">1</a>"},
    {"unquoted attribute", "<a b=1/>"},
    {"attribute without value", "<a b/>"},
    {"attributes not separated", "<a b=\"1\"c=\"2\"/>"},
    {"less-than in attribute", "<a b=\"<\"/>"},
    {"name starting with digit", "<1a/>"},
    {"space after less-than", "< a/>"},
    {"invalid UTF-8 byte", "<a>\xFF</a>"},
    {"truncated UTF-8 sequence", "<a>\xC3</a>"},
    {"overlong UTF-8", "<a>\xC0\xAF</a>"},
    {"UTF-8 encoded surrogate", "<a>\xED\xA0\x80</a>"},
    {"UTF-8 past U+10FFFF", "<a>\xF4\x90\x80\x80</a>"},
    {"NUL byte inside", std::string("<a>x\0y</a>", 10)},
    {"NUL byte after root", std::string("<a/>\0junk", 9)},
    {"control character", "<a>\x01</a>"},
    {"declaration not first", "<a/><?xml version=\"1.0\"?>"},
    {"CDATA end in text", "<a>]]></a>"},
    {"unknown markup", "<a><!ELEMENT x></a>"},
    {"CDATA outside root", "<![CDATA[x]]><a/>"},
    {"DOCTYPE after root", "<a/><!DOCTYPE a>"},
    {"odd-sized UTF-16", "\xFF\xFE<\0a\0/\0>"},
    {"UTF-16 lone surrogate", std::string("\xFF\xFE<\0a\0>\0\x00\xD8<\0/\0a\0>\0", 18)},
    {"UTF-16 without BOM", std::string("<\0a\0/\0>\0", 8)},
    {"UTF-32 BOM", std::string("\xFF\xFE\0\0<\0\0\0a\0\0\0/\0\0\0>\0\0\0", 20)},
    {"binary", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
    {"nesting past the limit", Nested(1001)},
    {"nesting of 100000", Nested(100000)},
    {"unclosed nesting of 100000", Unclosed(100000)},
};

class MalformedInput : public ::testing::TestWithParam<BadInput> {};

// A good parse comes first, so the test can tell a reader that keeps its old tree on failure from
// one that drops it or leaves a half-built one. GetDocument must still succeed after the refusal
// and lead to the old root.
TEST_P(MalformedInput, IsRefusedAndKeepsThePreviousDocument) {
  xparam::DocReader* r = Module()->CreateDocReader();
  ASSERT_TRUE(r->ParseString(L"<previous/>", -1));
  EXPECT_FALSE(r->ParseMemory(GetParam().bytes.data(), static_cast<unsigned>(GetParam().bytes.size())));
  NodePtr doc, head;
  ASSERT_TRUE(r->GetDocument(doc.Receive()));
  ASSERT_TRUE(doc->GetHeadChild(head.Receive()));
  EXPECT_EQ(NameOf(head), L"previous");
  // The node pointers are still in scope here, so the reader is destroyed while its document is
  // held.
  r->Destroy();
}

// Gives one test per row, so a fatal failure in one row doesn't stop the others.
INSTANTIATE_TEST_SUITE_P(Table, MalformedInput, ::testing::ValuesIn(kBadInputs));

// Namesake roots let through exactly one kind of malformed input.
TEST(Reader, WithNamesakeRootsEveryOtherMalformedInputIsStillRefused) {
  xparam::DocReader* r = Module()->CreateDocReader();
  // Set once before the loop, so the setting has to last through a long run of failed parses on
  // the same reader.
  r->SetNamesakeRoots(true);
  for (const BadInput& c : kBadInputs) {
    SCOPED_TRACE(c.label);
    // Matched by label text, so renaming that row breaks this test. The plain "two roots" row has
    // roots a and b, whose names differ, and stays refused.
    bool namesakes = std::string(c.label) == "two roots with text";
    EXPECT_EQ(namesakes, r->ParseMemory(c.bytes.data(), static_cast<unsigned>(c.bytes.size())));
  }
  r->Destroy();
}

// Every malformed input is refused with a reason and a place within it.
TEST(Reader, MalformedInputsAreRefusedWithAReasonAndAPlace) {
  xparam::DocReader* r = Module()->CreateDocReader();
  for (const BadInput& c : kBadInputs) {
    SCOPED_TRACE(c.label);
    if (r->ParseMemory(c.bytes.data(), static_cast<unsigned>(c.bytes.size()))) {
      // Not a fatal assertion: the remaining rows are still tried after one is wrongly accepted.
      ADD_FAILURE() << "accepted";
      continue;
    }
    xparam::ParseError e{};
    ASSERT_TRUE(r->GetError(&e));
    ASSERT_NE(nullptr, e.reason);
    // With no bytes there is no place to report, so just the kind is checked. Whitespace alone
    // does count as input and must get another kind.
    if (c.bytes.empty()) {
      EXPECT_EQ(xparam::kParseNoInput, e.kind);
      continue;
    }
    EXPECT_NE(xparam::kParseNoInput, e.kind) << e.reason;
    // The offset may equal the size, as the fault in a truncated input can lie at its end: for
    // <root that would be offset 5 of 5. Line and column count from 1.
    EXPECT_LE(e.offset, c.bytes.size()) << e.reason;
    EXPECT_GE(e.line, 1u) << e.reason;
    EXPECT_GE(e.column, 1u) << e.reason;
  }
  r->Destroy();
}

TEST(Reader, NestingUpToTheLimitIsRead) {
  NodePtr doc = ParseBytes(Nested(1000));
  ASSERT_TRUE(doc);
  NodePtr n;
  doc->GetHeadChild(n.Receive());
  int depth = 0;
  // Walks down the first children until an element has none. The child is received into a separate
  // pointer, so the parent stays held during the call that reads it.
  while (n) {
    ++depth;
    NodePtr c;
    n->GetFirstChild(c.Receive());
    n = c;
  }
  EXPECT_EQ(depth, 1000);
}

// Has the signature CreateThread requires. The document is both built and released on this thread,
// so parsing and teardown share the small stack.
DWORD WINAPI ParseDeepOnSmallStack(void* result) {
  *static_cast<bool*>(result) = static_cast<bool>(ParseBytes(Nested(1000)));
  return 0;
}

TEST(Reader, NestingAtTheLimitFitsASmallThreadStack) {
  bool parsed = false;
  // With the reservation flag, 256 KB is the whole stack the thread can grow to; without it the
  // number would set the initial commit and the default reservation could still apply. At 1000
  // levels that leaves about 262 bytes a level, so one ordinary recursive call per element would
  // not fit. An overflow would end the process and not merely fail an expectation.
  HANDLE thread = CreateThread(nullptr, 256 * 1024, ParseDeepOnSmallStack, &parsed,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD code = 0;
  // The thread writes through a pointer to the local flag, so the test has to wait before it reads
  // the flag or returns.
  WaitForSingleObject(thread, INFINITE);
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(parsed);
}

TEST(Reader, NoDocumentBeforeASuccessfulParse) {
  xparam::DocReader* r = Module()->CreateDocReader();
  // A non-null starting value proves that a failed GetDocument writes null to the output and does
  // not just leave it alone.
  XParamNode* doc = reinterpret_cast<XParamNode*>(0x1);
  EXPECT_FALSE(r->GetDocument(&doc));
  EXPECT_EQ(doc, nullptr);
  EXPECT_FALSE(r->ParseString(nullptr, -1));
  // A length of -1 means up to the terminator; other negative lengths are refused.
  EXPECT_FALSE(r->ParseString(L"<a/>", -2));
  EXPECT_FALSE(r->ParseMemory(nullptr, 4));
  EXPECT_FALSE(r->ParseMemory("<a/>", 0));
  EXPECT_FALSE(r->LoadFile(nullptr));
  EXPECT_FALSE(r->LoadFile(L""));
  EXPECT_FALSE(r->GetDocument(nullptr));
  r->Destroy();
}

TEST(Reader, ParseStringHonoursLengthAndSkipsBom) {
  xparam::DocReader* r = Module()->CreateDocReader();
  // The length of 4 covers exactly <a/>, so the garbage behind it must not be looked at. In the
  // last call a length of 0 is an empty input, even though the pointer leads to a good document.
  EXPECT_TRUE(r->ParseString(L"<a/>trailing garbage", 4));
  EXPECT_TRUE(r->ParseString(L"\uFEFF<a/>", -1));
  EXPECT_FALSE(r->ParseString(L"<a>\xD800</a>", -1));  // lone surrogate
  EXPECT_FALSE(r->ParseString(L"<a>x</a>", 0));
  r->Destroy();
}

// UTF-16 is checked sixteen units at a time, and units past U+7FFF take a
// second look: each unit is tried at every place of two such blocks, with a
// CR beside it that must still be read as a line break.
TEST(Reader, EveryUnitOfALongTextIsCheckedWhereverItStands) {
  struct Unit {
    wchar_t unit;
    bool allowed;
  };
  // Pairs on either side of each border: 0x7FFF and 0x8000, 0xD7FF and 0xD800, 0xDFFF and 0xE000,
  // 0xFFFD and 0xFFFE. The surrogates are refused here because their neighbours are never the
  // other half of a pair.
  const Unit kUnits[] = {{0x01, false},  {0x1F, false},  {0xD800, false}, {0xDBFF, false}, {0xDC00, false},
                         {0xDFFF, false}, {0xFFFE, false}, {0xFFFF, false}, {0x80, true},     {0x100, true},
                         {0x7FFF, true},  {0x8000, true},  {0xD7FF, true},  {0xE000, true},   {0xFFFD, true}};
  xparam::DocReader* r = Module()->CreateDocReader();
  for (const Unit& u : kUnits) {
    // Forty units are two blocks of sixteen and eight more, so the unit also lands in a remainder
    // shorter than a block.
    for (size_t at = 0; at < 40; ++at) {
      std::wstring text(40, L'x');
      text[at] = u.unit;
      // The CR goes into the other half of the text and so never overwrites the unit: at 5 it
      // stands at 30, at 30 it stands at 5. An x follows it, so it is a lone CR and not part of a
      // CR LF.
      text[at < 20 ? 30 : 5] = L'\r';
      const std::wstring doc = L"<a>" + text + L"</a>";
      const bool parsed = r->ParseString(doc.data(), static_cast<int>(doc.size()));
      EXPECT_EQ(u.allowed, parsed) << std::hex << static_cast<unsigned>(u.unit) << " at " << std::dec << at;
      // A refused text has no new tree to compare, and a wrongly accepted one has already been
      // reported.
      if (!parsed || !u.allowed) continue;
      NodePtr d;
      ASSERT_TRUE(r->GetDocument(d.Receive()));
      NodePtr a;
      ASSERT_TRUE(d->GetFirstChild(a.Receive()));
      std::wstring expected = text;
      expected[at < 20 ? 30 : 5] = L'\n';
      EXPECT_EQ(expected, TextOf(a)) << std::hex << static_cast<unsigned>(u.unit) << " at " << std::dec << at;
    }
  }
  r->Destroy();
}

// A long document: characters of two, three and four bytes (one and two
// units) are read whole all through it, and line breaks whose CRs come only
// at its end still read as LF, in text and in attribute values.
TEST(Reader, LongDocumentsKeepEveryCharacterAndTheirLastLineBreaks) {
  // Takes 18 bytes in UTF-8 (2 + 3 + 4 + 4 + 1 + 4) and 9 units in UTF-16. With its tags an
  // element is 25 bytes, an odd number, so in UTF-8 the characters drift across every offset of
  // any power-of-two buffer that the document fills often enough.
  const std::wstring record = L"\u00e9\u20ac\U0001F600\U0001F600x\U0001F600";
  const int kRecords = 20000;
  std::wstring doc = L"<r>";
  for (int i = 0; i < kRecords; ++i) doc += L"<e>" + record + L"</e>";
  // Text after each CR, so that none is among the document's last units.
  const std::wstring after(40, L'x');
  doc += L"<e a='p\r\n" + after + L"'>a\r\nb\r" + after + L"</e></r>";
  for (bool units : {false, true}) {
    SCOPED_TRACE(units ? "UTF-16" : "UTF-8");
    NodePtr d = units ? ParseDocument(doc) : ParseBytes(Utf8(doc));
    ASSERT_TRUE(d);
    NodePtr r;
    ASSERT_TRUE(d->GetHeadChild(r.Receive()));
    NodePtr e;
    r->GetFirstChild(e.Receive());
    // Mismatches are counted and checked once, so a broken decoder gives one failure and not
    // 20000.
    int wrong = 0;
    for (int i = 0; i < kRecords && e; ++i) {
      if (TextOf(e) != record) ++wrong;
      NodePtr next;
      e->GetNextSibling(next.Receive());
      e = next;
    }
    EXPECT_EQ(0, wrong);
    // The loop has stepped past the plain records, so this must be the last element, the one with
    // the line breaks.
    ASSERT_TRUE(e);
    EXPECT_EQ(L"a\nb\n" + after, TextOf(e));
    NodePtr a;
    // An attribute is reached as a child, ahead of the text. Its line break stays an LF here,
    // where XML's own attribute normalisation would make it a space.
    ASSERT_TRUE(e->GetFirstChild(a.Receive()));
    EXPECT_EQ(L"p\n" + after, TextOf(a));
  }
}

// Names and texts of every kind of unit, at every place a block of the
// reader's scans can start: after layouts of 1 to 18 units, names of 1 to
// 20 units (ending inside the block of the layout, at its last unit and past
// it), built of ASCII, of units below and above U+8000 and of surrogate
// pairs, on plain, typed and text leaves. Read from UTF-16 units and from
// UTF-8 bytes, the trees are the same, and every name and value is read
// whole.
TEST(Reader, NamesAfterLayoutsOfEveryLengthReadAlikeFromUnitsAndBytes) {
  const std::wstring pieces[] = {L"a", L"\u00e9", L"\u4e2d", L"\u9f8d", L"\U0001F600", L"_", L"9", L"-"};
  std::wstring doc = L"<r>";
  std::vector<std::wstring> names, values;
  int k = 0;
  for (int layout = 1; layout <= 18; ++layout) {
    for (int size = 1; size <= 20; ++size, ++k) {
      std::wstring name = L"n";
      while (name.size() < static_cast<size_t>(size)) name += pieces[(k + name.size()) % 8];
      names.push_back(name);
      const std::wstring space = L"\n" + std::wstring(static_cast<size_t>(layout - 1), k % 2 ? L' ' : L'\t');
      switch (k % 4) {
        case 0:  // empty
          values.push_back(L"");
          doc += space + L"<" + name + L"/>";
          break;
        case 1:  // typed leaf
          values.push_back(std::to_wstring(k));
          doc += space + L"<" + name + L" xp.type=\"int\">" + values.back() + L"</" + name + L">";
          break;
        case 2:  // text leaf of every kind of unit
          values.push_back(name + L" " + pieces[k % 8]);
          doc += space + L"<" + name + L">" + values.back() + L"</" + name + L">";
          break;
        default:  // an attribute, then text
          values.push_back(L"v" + pieces[k % 8]);
          doc += space + L"<" + name + L" " + name + L"=\"1\">" + values.back() + L"</" + name + L">";
          break;
      }
    }
  }
  doc += L"\n</r>";
  NodePtr fromUnits = ParseDocument(doc);
  NodePtr fromBytes = ParseBytes(Utf8(doc));
  ASSERT_TRUE(fromUnits);
  ASSERT_TRUE(fromBytes);
  EXPECT_TRUE(SameTree(fromUnits, fromBytes));
  NodePtr root;
  ASSERT_TRUE(fromUnits->GetHeadChild(root.Receive()));
  ASSERT_EQ(static_cast<int>(names.size()), root->GetChildrenCount());
  NodePtr child;
  ASSERT_TRUE(root->GetFirstChild(child.Receive()));
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(child) << i;
    EXPECT_EQ(names[i], NameOf(child)) << i;
    if (!values[i].empty()) {
      EXPECT_EQ(values[i], TextOf(child)) << i;
    }
    NodePtr next;
    child->GetNextSibling(next.Receive());
    child = next;
  }
}

// A number with a unit past ASCII (an Arabic-Indic digit) is refused, read
// from units as from bytes, wherever the digit stands.
TEST(Reader, NumbersWithUnitsPastAsciiAreRefusedFromUnitsAndBytes) {
  for (const wchar_t* number : {L"1\u0663", L"\u0663", L"12\u00a0", L"1.5\u4e2d", L"\U0001F600"}) {
    for (const wchar_t* type : {L"int", L"double", L"bool", L"longlong"}) {
      const std::wstring doc = L"<r>\n  <a xp.type=\"" + std::wstring(type) + L"\">" + number +
                               L"</a>\n  <b>some text after it, past a block</b>\n</r>";
      EXPECT_FALSE(ParseDocument(doc)) << type;
      EXPECT_FALSE(ParseBytes(Utf8(doc))) << type;
    }
  }
}

struct EncodedCase {
  const char* label;
  std::string bytes;
};

class EncodedInput : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(EncodedInput, ReadsTheSameTree) {
  NodePtr doc = ParseBytes(GetParam().bytes);
  ASSERT_TRUE(doc);
  NodePtr root;
  ASSERT_TRUE(doc->GetHeadChild(root.Receive()));
  EXPECT_EQ(NameOf(root), L"r\u00e9");
  EXPECT_EQ(TextOf(root), L"caf\u00e9 \U0001F600");
}

// Writes the byte order mark and then each unit by itself, so a surrogate pair keeps its order and
// just the bytes within a unit swap: U+00E9 is E9 00 in little endian and 00 E9 in big endian.
std::string Utf16Bytes(const std::wstring& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (wchar_t c : text) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>((c >> 8) & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// The declaration says utf-16 in the UTF-8 cases too, so the reader has to go by the bytes and not
// by the declared name. The line break after the root must be accepted.
const std::wstring kEncodedText =
    L"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<r\u00e9>caf\u00e9 \U0001F600</r\u00e9>\r\n";

INSTANTIATE_TEST_SUITE_P(Table, EncodedInput,
                         ::testing::Values(EncodedCase{"utf-8", Utf8(kEncodedText)},
                                           EncodedCase{"utf-8 with BOM", "\xEF\xBB\xBF" + Utf8(kEncodedText)},
                                           EncodedCase{"utf-16le with BOM", Utf16Bytes(kEncodedText, false)},
                                           EncodedCase{"utf-16be with BOM", Utf16Bytes(kEncodedText, true)}));

TEST(Reader, EveryTruncationOfAValidDocumentIsRefused) {
  NodePtr root = NewNode(L"root");
  AddChild(root, L"a")->SetInt(1);
  AddChild(root, L"b")->SetString(L"x & y", -1);
  AddChild(root, L"c")->SetBlob("\x01\x02", 2);
  std::string full = Utf8(ToXml(root, L"  ", L"\n"));
  // The 7 is the length of the closing tag. The cut stops there because losing white space after
  // the root leaves a valid document.
  size_t end = full.rfind("</root>") + 7;
  for (size_t n = 0; n < end; ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(ParseBytes(full.substr(0, n)));
  }
  EXPECT_TRUE(ParseBytes(full.substr(0, end)));
}

TEST(Reader, PseudoRandomBytesNeverCrash) {
  // A fixed seed makes each run try the same inputs, so a crash can be repeated. The top byte is
  // returned because the low bits of such a generator repeat after short periods.
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  const char alphabet[] = "<>/=\"'&;!?[]-abc \n\x80\xC3\xA9#x0";
  int accepted = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    size_t size = next() % 64;
    for (size_t i = 0; i < size; ++i) {
      // Odd rounds use raw bytes, even rounds draw from the markup alphabet, which gets further
      // into the parser. The minus one leaves out the literal's terminator.
      bytes.push_back(round % 2 ? static_cast<char>(next()) : alphabet[next() % (sizeof alphabet - 1)]);
    }
    NodePtr doc = ParseBytes(bytes);
    if (doc) {
      ++accepted;
      NodePtr head;
      EXPECT_TRUE(doc->GetHeadChild(head.Receive()));  // anything accepted is a proper document
    }
  }
  // A loose bound that fails just when nothing at all was refused.
  EXPECT_LT(accepted, 2000);
}

}  // namespace
}  // namespace xptest
