// Where and why the reader refuses a document (DocReader::GetError): the
// first offending unit, as an offset into what was handed over and as line
// and column, and the reason tools print.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace xptest {
namespace {

struct ErrorCase {
  const char* name;
  std::string text;
  unsigned offset;
  unsigned line, column;
  const char* reason;  // a part of it
  int kind = xparam::kParseNotWellFormed;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// A start tag with n distinct attributes and then "a1" again: the check for
// duplicates must hold for tags with many attributes too.
std::string ManyAttributes(int n) {
  std::string t = "<r";
  for (int i = 0; i < n; ++i) t += " a" + std::to_string(i) + "='1'";
  return t + " a1='2'/>";
}

std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s;
}

// A reader that is destroyed on every path.
struct Reader {
  xparam::DocReader* r = Module()->CreateDocReader();
  ~Reader() { r->Destroy(); }
  xparam::ParseError Error() const {
    xparam::ParseError e{-1, "unset", 99, 99, 99};
    EXPECT_TRUE(r->GetError(&e));
    return e;
  }
};

// The text as bytes (ParseMemory) and as UTF-16 units (ParseString): the
// same place in both, counted in their own units.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

class XmlErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(XmlErrorTest, PointsAtTheConstructThatBreaks) {
  const ErrorCase& c = GetParam();
  Reader reader;
  ASSERT_FALSE(reader.r->ParseMemory(c.text.data(), static_cast<unsigned>(c.text.size())) && !c.text.empty());
  xparam::ParseError e = reader.Error();
  if (c.text.empty()) {
    EXPECT_EQ(xparam::kParseNoInput, e.kind);
    return;
  }
  ASSERT_NE(nullptr, e.reason);
  EXPECT_EQ(c.kind, e.kind);
  EXPECT_NE(std::string::npos, std::string(e.reason).find(c.reason)) << e.reason;
  EXPECT_EQ(c.offset, e.offset);
  EXPECT_EQ(c.line, e.line);
  EXPECT_EQ(c.column, e.column);
  if (!IsAscii(c.text)) return;
  // The same text as units; the encoding check names UTF-16 there.
  const std::wstring units = Widen(c.text);
  ASSERT_FALSE(reader.r->ParseString(units.data(), static_cast<int>(units.size())));
  e = reader.Error();
  EXPECT_EQ(c.kind, e.kind);
  std::string reason = c.reason;
  if (reason.compare(0, 9, "not UTF-8") == 0) reason.replace(4, 5, "UTF-16");
  EXPECT_NE(std::string::npos, std::string(e.reason).find(reason)) << e.reason;
  EXPECT_EQ(c.offset, e.offset);
  EXPECT_EQ(c.line, e.line);
  EXPECT_EQ(c.column, e.column);
}

const ErrorCase kCases[] = {
    {"mismatched", "<a><b></c></a>", 6, 1, 7, "end tag does not match the open element"},
    {"unclosed", "<a><b></b>", 10, 1, 11, "unexpected end: an element is not closed"},
    {"second_root", "<a/><b/>", 4, 1, 5, "a second root element"},
    {"text_outside", "<a/>x", 4, 1, 5, "text outside the root element"},
    {"bad_entity", "<a>x &bogus; y</a>", 5, 1, 6, "malformed entity or character reference"},
    {"bad_entity_in_attribute", "<a b='&#0;'/>", 6, 1, 7, "malformed entity or character reference"},
    {"attribute_lt", "<a b=\"<\"/>", 6, 1, 7, "'<' inside an attribute value"},
    {"unquoted", "<a b=c/>", 5, 1, 6, "attribute value without quotes"},
    {"no_equals", "<a b 'c'/>", 5, 1, 6, "attribute without '='"},
    {"glued_attribute", "<a b='1'c='2'/>", 8, 1, 9, "malformed attribute"},
    {"slash", "<a/ >", 2, 1, 3, "'/' not followed by '>'"},
    {"end_in_tag", "<a b='1'", 8, 1, 9, "unexpected end inside a start tag"},
    {"end_in_value", "<a b='1", 7, 1, 8, "unexpected end inside an attribute value"},
    {"lt_alone", "<a>< /a>", 4, 1, 5, "'<' not followed by an element name"},
    {"end_tag_without_name", "<a></ a>", 5, 1, 6, "'</' not followed by an element name"},
    {"end_tag_without_start", "</a>", 0, 1, 1, "end tag without a start tag"},
    {"end_tag_not_closed", "<a></a x>", 7, 1, 8, "end tag not closed by '>'"},
    {"end_tag_longer_name", "<a></ab>", 3, 1, 4, "end tag does not match the open element"},
    {"duplicate_attribute_open", "<r><a b='1'\n b='2'>x</a></r>", 13, 2, 2, "duplicate attribute"},
    {"duplicate_before_a_later_fault", "<r a='1' a='2' <", 9, 1, 10, "duplicate attribute"},
    {"duplicate_of_many", ManyAttributes(5000), static_cast<unsigned>(ManyAttributes(5000).size() - 8), 1,
     static_cast<unsigned>(ManyAttributes(5000).size() - 7), "duplicate attribute"},
    {"duplicate_attribute", "<a b='1' c='2' b='3'/>", 15, 1, 16, "duplicate attribute"},
    {"comment", "<a><!-- x </a>", 3, 1, 4, "comment not closed"},
    {"double_hyphen", "<a><!-- x -- y --></a>", 10, 1, 11, "'--' inside a comment"},
    {"cdata_outside", "<![CDATA[x]]><a/>", 0, 1, 1, "CDATA outside the root element"},
    {"cdata_open", "<a><![CDATA[x</a>", 3, 1, 4, "CDATA section not closed"},
    {"cdata_end_in_text", "<a>x]]>y</a>", 4, 1, 5, "']]>' in text"},
    {"unknown_declaration", "<a><!ELEMENT a></a>", 3, 1, 4, "unknown markup declaration"},
    {"late_declaration", " <?xml version='1.0'?><a/>", 1, 1, 2, "XML declaration not at the start"},
    {"open_instruction", "<a><?pi </a>", 3, 1, 4, "processing instruction not closed"},
    {"doctype_literal", "<!DOCTYPE a SYSTEM 'x>y'><a/>", 0, 1, 1, "DOCTYPE literal hides '>' or brackets"},
    {"doctype_unbalanced", "<!DOCTYPE a ]><a/>", 12, 1, 13, "unbalanced ']' in DOCTYPE"},
    {"doctype_open", "<!DOCTYPE a [<!ENTITY x 'y'>", 0, 1, 1, "DOCTYPE not closed"},
    {"doctype_late", "<a/><!DOCTYPE a>", 4, 1, 5, "DOCTYPE after the root element"},
    {"too_deep", Nested(1001), 3000, 1, 3001, "elements nested too deeply"},
    {"no_root", "  <!-- c -->  ", 14, 1, 15, "no root element"},
    {"empty", "", 0, 0, 0, ""},
    // Lines end at LF, CR LF and lone CR alike; the column starts again.
    {"crlf_counts_once", "<a>\r\n\r\n<b></a>", 10, 3, 4, "end tag does not match"},
    {"lone_cr", "<a>\r\r <b></a>", 9, 3, 5, "end tag does not match"},
    // Encoding: the offending byte.
    {"bad_utf8", std::string("<a>\xC3</a>"), 3, 1, 4, "not UTF-8, or a character XML does not allow"},
    {"control_character", std::string("<a>\n x\x01</a>"), 6, 2, 3, "not UTF-8, or a character XML does not allow"},
    // Columns count bytes of UTF-8.
    {"after_two_byte_characters", "<a>\xC3\xA9\xC3\xA9&x;</a>", 7, 1, 8, "malformed entity"},
    // Marks: the reader's own refusals, kind apart.
    {"unknown_type", "<a>\n<b xp.type='integer'>1</b></a>", 16, 2, 13, "unknown \"xp.type\"",
     xparam::kParseBadValueMark},
    {"number_out_of_range", "<a><b xp.type='char'>300</b></a>", 3, 1, 4, "does not parse as its \"xp.type\"",
     xparam::kParseBadValueMark},
    {"bad_base64", "<a xp.type='blob'>#</a>", 0, 1, 1, "does not parse as its \"xp.type\"", xparam::kParseBadValueMark},
    {"bad_name_escape", "<xp.node xp.name='\\q'/>", 18, 1, 19, "\"xp.name\" that does not parse",
     xparam::kParseBadValueMark},
};

INSTANTIATE_TEST_SUITE_P(Cases, XmlErrorTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(XmlError, OffsetsCountWhatWasHandedOver) {
  Reader reader;
  // A UTF-8 byte order mark counts three bytes; line and column stay those
  // of the text.
  const std::string bom = "\xEF\xBB\xBF<a></b>";
  ASSERT_FALSE(reader.r->ParseMemory(bom.data(), static_cast<unsigned>(bom.size())));
  xparam::ParseError e = reader.Error();
  EXPECT_EQ(6u, e.offset);
  EXPECT_EQ(1u, e.line);
  EXPECT_EQ(4u, e.column);
  // UTF-16 bytes: offsets in bytes, columns in units, either byte order.
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : std::string("<a>\n <b></a>")) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    ASSERT_FALSE(reader.r->ParseMemory(bytes.data(), static_cast<unsigned>(bytes.size())));
    e = reader.Error();
    EXPECT_EQ(2u + 2u * 8u, e.offset);
    EXPECT_EQ(2u, e.line);
    EXPECT_EQ(5u, e.column);
  }
  // An odd byte count: the stray last byte.
  const std::string odd("\xFF\xFE<\0a\0/\0>\0\n", 11);
  ASSERT_FALSE(reader.r->ParseMemory(odd.data(), static_cast<unsigned>(odd.size())));
  e = reader.Error();
  EXPECT_EQ(10u, e.offset);
  EXPECT_NE(std::string::npos, std::string(e.reason).find("odd number of bytes"));
  // A UTF-16 string with its byte order mark counts it as one unit; a
  // surrogate pair counts two units.
  const std::wstring units = L"\xFEFF<a>\xD83D\xDE00&x;</a>";
  ASSERT_FALSE(reader.r->ParseString(units.data(), static_cast<int>(units.size())));
  e = reader.Error();
  EXPECT_EQ(6u, e.offset);
  EXPECT_EQ(6u, e.column);
  // A lone surrogate is the offending unit.
  const std::wstring lone = L"<a>x\xDC00</a>";
  ASSERT_FALSE(reader.r->ParseString(lone.data(), static_cast<int>(lone.size())));
  e = reader.Error();
  EXPECT_EQ(4u, e.offset);
  EXPECT_NE(std::string::npos, std::string(e.reason).find("not UTF-16"));
}

TEST(XmlError, ASuccessfulParseClearsTheError) {
  Reader reader;
  xparam::ParseError e{-1, "unset", 9, 9, 9};
  EXPECT_FALSE(reader.r->GetError(&e)) << "no parse yet";
  EXPECT_EQ(xparam::kParseOk, e.kind);
  EXPECT_EQ(nullptr, e.reason);
  ASSERT_FALSE(reader.r->ParseString(L"<a>", -1));
  EXPECT_TRUE(reader.r->GetError(&e));
  ASSERT_TRUE(reader.r->ParseString(L"<?xml version=\"1.0\"?>\r\n<a x='1'>&amp;<![CDATA[<]]></a>\r\n", -1));
  EXPECT_FALSE(reader.r->GetError(&e));
  EXPECT_EQ(xparam::kParseOk, e.kind);
  EXPECT_EQ(nullptr, e.reason);
  EXPECT_EQ(0u, e.line);
  EXPECT_FALSE(reader.r->GetError(nullptr));
}

TEST(XmlError, NothingToParse) {
  Reader reader;
  EXPECT_FALSE(reader.r->ParseString(nullptr, 3));
  EXPECT_EQ(xparam::kParseNoInput, reader.Error().kind);
  EXPECT_FALSE(reader.r->ParseMemory("x", 0));
  EXPECT_EQ(xparam::kParseNoInput, reader.Error().kind);
  EXPECT_FALSE(reader.r->LoadFile(L"Z:\\no\\such\\folder\\file.xml"));
  xparam::ParseError e = reader.Error();
  EXPECT_EQ(xparam::kParseNoInput, e.kind);
  EXPECT_EQ(0u, e.line);
  ASSERT_NE(nullptr, e.reason);
}

}  // namespace
}  // namespace xptest
