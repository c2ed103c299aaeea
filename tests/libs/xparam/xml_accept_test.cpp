// What the reader takes and the tree it builds, case by case, and the
// account it gives of what it refuses.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace xptest {
namespace {

// The node as "name:type=text" and its children in braces.
std::wstring Shape(const NodePtr& node) {
  // The type goes in as its number and the names and texts go in unescaped, so shapes are compared
  // as plain strings. For <a z="1" y='2'><c/></a> the result is a:0={z:80=1,y:80=2,c:0=}, with
  // attributes listed as children.
  std::wstring out = NameOf(node) + L":" + std::to_wstring(node->GetType()) + L"=" + TextOf(node);
  NodePtr c;
  // A node without children returns before any brace is written, so a leaf ends right after its
  // text.
  if (!node->GetFirstChild(c.Receive())) return out;
  out += L"{";
  bool first = true;
  while (c) {
    if (!first) out += L",";
    first = false;
    out += Shape(c);
    // A fresh pointer takes the sibling because c is still the object being called; receiving into
    // c itself would overwrite the node in use. The loop ends when next is still null after the
    // call.
    NodePtr next;
    c->GetNextSibling(next.Receive());
    c = next;
  }
  return out + L"}";
}

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The extra attribute repeats k3, so it is a duplicate only when n is at least 4. With n of 20 it
// stands after k19, far from the first k3.
std::string Attributes(int n, bool duplicate) {
  std::string out = "<a";
  for (int i = 0; i < n; ++i) out += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  if (duplicate) out += " k3=\"again\"";
  return out + "/>";
}

// One document and its expected outcome. The same entry serves the tree tests, where only shape
// matters, and the error test, where badValue also picks the kind of error expected.
struct ReadCase {
  const char* label;
  std::string bytes;
  // A shape of "*" means accepted, with the tree left uncompared.
  std::wstring shape;         // of the root element; empty: refused
  // Read only when shape is empty. Entries that leave it out expect a not-well-formed error.
  bool badValue = false;  // refused for a value its mark does not allow (well-formed as XML)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Failures then name the case by its label instead of dumping the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

// In the shapes 0 marks a node without a value, 80 a string, 25 an int, 19 a short and 30 a bool.
// So <a xp.type="int">&#52;2</a> becomes a:25=42, the reference giving the 4. Bytes built from a
// literal end at its first NUL, so a case with a NUL inside needs an explicit length. The literal
// "4\xC3\xA9" "2" is split because a hex escape would otherwise take the following 2 as one more
// digit.
const ReadCase kCases[] = {
    // Text: raw blank text is layout; references and CDATA are text.
    {"blank leaf", "<a>  \r\n\t</a>", L"a:0="},
    {"blank reference in a leaf", "<a>&#32;</a>", L"a:80= "},
    {"blank reference beside children", "<a>&#32;<b/></a>", L"a:0={b:0=}"},
    {"text beside children keeps its spaces", "<a> x <b/> </a>", L"a:80= x {b:0=}"},
    {"blank CDATA beside children", "<a><![CDATA[ ]]><b/></a>", L"a:80= {b:0=}"},
    {"CDATA is raw", "<a><![CDATA[<&amp;>]]></a>", L"a:80=<&amp;>"},
    {"comments and instructions split text", "<a>x<!-- c -->y<?pi z?>z</a>", L"a:80=xyz"},
    {"entities", "<a>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1F600;</a>", L"a:80=<>&\"'AB\U0001F600"},
    {"xp.value replaces the text", "<a xp.value=\"v\">text</a>", L"a:80=v"},
    // End-of-line handling.
    {"CR LF and CR in text", "<a>x\r\ny\rz\n</a>", L"a:80=x\ny\nz\n"},
    {"CR kept through a reference", "<a>x&#13;&#10;y</a>", L"a:80=x\r\ny"},
    {"CR LF in an attribute", "<a b=\"x\r\ny\r\"/>", L"a:0={b:80=x\ny\n}"},
    {"CR LF in CDATA", "<a><![CDATA[x\r\ny]]></a>", L"a:80=x\ny"},
    {"CR as markup space", "<a\r\nb='1'\r\n></a\r\n>", L"a:0={b:80=1}"},
    // Attributes.
    {"attributes become children first", "<a z=\"1\" y='2'><c/></a>", L"a:0={z:80=1,y:80=2,c:0=}"},
    {"references in attributes", "<a b='&lt;&#x41;&quot;'/>", L"a:0={b:80=<A\"}"},
    {"mark spelled with a reference", "<a xp.type=\"&#105;nt\"> 5 </a>", L"a:25=5"},
    {"many attributes", Attributes(20, false), L"a:0={k0:80=0,k1:80=1,k2:80=2,k3:80=3,k4:80=4,k5:80=5,k6:80=6,"
                                               L"k7:80=7,k8:80=8,k9:80=9,k10:80=10,k11:80=11,k12:80=12,"
                                               L"k13:80=13,k14:80=14,k15:80=15,k16:80=16,k17:80=17,k18:80=18,"
                                               L"k19:80=19}"},
    {"duplicate among many attributes", Attributes(20, true), L""},
    {"duplicate mark beside others", "<a x='1' xp.value='1' y='2' xp.value='2'/>", L""},
    // Prolog and markup.
    {"declaration after a BOM", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", L"a:0="},
    {"declaration after space", " <?xml version=\"1.0\"?><a/>", L""},
    {"other instruction anywhere", "<?pi?><a><?xml-stylesheet href='x'?></a><?pi?>", L"a:0="},
    {"DOCTYPE with an internal subset", "<!DOCTYPE a [<!ENTITY e \"x\">]>\n<a/>", L"a:0="},
    {"DOCTYPE with an external id", "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", L"a:0="},
    {"DOCTYPE hiding '>' in a literal", "<!DOCTYPE a SYSTEM \"x>y\"><a/>", L""},
    {"DOCTYPE hiding ']' in a literal", "<!DOCTYPE a [<!ENTITY e \"]\">]><a/>", L""},
    {"comment ending the document", "<a/><!-- end -->\n", L"a:0="},
    // Depth: open elements count, an empty-element tag does not open one.
    {"empty element below the deepest level", Repeat("<a>", 1000) + "<b/>" + Repeat("</a>", 1000), L"*"},
    // Characters.
    {"characters outside the BMP", "<a>\xF0\x9F\x98\x80</a>", L"a:80=\U0001F600"},
    {"non-ASCII names", "<\xC3\xA9 \xC3\xA0='1'/>", L"\u00e9:0={\u00e0:80=1}"},
    {"U+FFFE is not a character", "<a>\xEF\xBF\xBE</a>", L""},
    {"DEL is a character", "<a>\x7F</a>", L"a:80=\x7F"},
    {"forbidden character in a comment", "<a><!-- \x01 --></a>", L""},
    {"bad UTF-8 in an instruction", "<a><?pi \xC3?></a>", L""},
    {"forbidden character in an attribute", "<a b='\x1F'/>", L""},
    // A value of one piece is read where it stands; of several, gathered.
    {"empty CDATA leaf", "<a><![CDATA[]]></a>", L"a:0="},
    {"empty CDATA string", "<a xp.type=\"string\"><![CDATA[]]></a>", L"a:80="},
    {"empty typed string", "<a xp.type=\"string\"></a>", L"a:80="},
    {"number between spaces", "<a xp.type=\"int\">\n  42\n</a>", L"a:25=42"},
    {"number split by a comment", "<a xp.type=\"int\">4<!-- c -->2</a>", L"a:25=42"},
    {"number in CDATA", "<a xp.type=\"int\"><![CDATA[ 7 ]]></a>", L"a:25=7"},
    {"number with a reference", "<a xp.type=\"int\">&#52;2</a>", L"a:25=42"},
    {"number before CR LF", "<a xp.type=\"int\">42\r\n</a>", L"a:25=42"},
    {"CR inside a number", "<a xp.type=\"int\">4\r2</a>", L"", true},
    {"non-ASCII in a number", "<a xp.type=\"int\">4\xC3\xA9" "2</a>", L"", true},
    {"empty number", "<a xp.type=\"int\"/>", L"", true},
    {"flag in xp.value beside children", "<a xp.type=\"bool\" xp.value=\" TRUE \"><b/></a>", L"a:30=true{b:0=}"},
    {"number in xp.value with a reference", "<a xp.type=\"short\" xp.value=\"-&#49;\"/>", L"a:19=-1"},
    {"mark with a CR", "<a xp.type=\"int\r\"/>", L"", true},
    // Text and checks that go a block of 16 bytes at a time.
    {"reference after a block", "<a>" + Repeat("x", 16) + "&amp;" + Repeat("y", 17) + "</a>",
     L"a:80=" + std::wstring(16, L'x') + L"&" + std::wstring(17, L'y')},
    {"text after blank blocks", "<a>" + Repeat(" ", 33) + "x</a>", L"a:80=" + std::wstring(33, L' ') + L"x"},
    {"blank blocks beside children", "<a>" + Repeat("\n\t ", 12) + "<b/>" + Repeat(" ", 40) + "</a>", L"a:0={b:0=}"},
    {"']' late in a block", "<a>" + Repeat("x", 15) + "]" + Repeat("y", 16) + "</a>",
     L"a:80=" + std::wstring(15, L'x') + L"]" + std::wstring(16, L'y')},
    {"CDATA end late in a block", "<a>" + Repeat("x", 14) + "]]>" + Repeat("y", 16) + "</a>", L""},
    {"control character after blocks", "<a>" + Repeat("x", 20) + "\x01" + Repeat("y", 20) + "</a>", L""},
    {"CR LF after blocks", "<a>" + Repeat("x", 17) + "\r\n" + Repeat("y", 20) + "</a>",
     L"a:80=" + std::wstring(17, L'x') + L"\n" + std::wstring(20, L'y')},
    {"non-ASCII after blocks", "<a>" + Repeat("x", 16) + "\xC3\xA9" + Repeat("y", 16) + "</a>",
     L"a:80=" + std::wstring(16, L'x') + L"\u00e9" + std::wstring(16, L'y')},
    {"long text of one piece", "<a>" + Repeat("0123456789", 60) + "</a>", L"a:80=" + [] {
       // Builds the same 600 characters as the input's 60 repeats of ten digits; the two counts
       // must change together.
       std::wstring t;
       for (int i = 0; i < 60; ++i) t += L"0123456789";
       return t;
     }()},
    {"names in a changing order", "<r><a>1</a><b>2</b><a>3</a><c>4</c><b>5</b><a>6</a></r>",
     L"r:0={a:80=1,b:80=2,a:80=3,c:80=4,b:80=5,a:80=6}"},
};

// Carries no state; it only ties the case table to the parameterised tests below, each of which
// runs once per entry.
class ReadTable : public ::testing::TestWithParam<ReadCase> {};

// A parse's outcome against the case: refused, or a root of its shape.
void ExpectOutcome(const NodePtr& doc, const ReadCase& c) {
  // An empty shape expects a null document, and nothing further can be checked on one.
  if (c.shape.empty()) {
    EXPECT_FALSE(doc);
    return;
  }
  // The ASSERT macros return from this helper only, not from the calling test, so a caller that
  // did more work afterwards would still go on.
  ASSERT_TRUE(doc);
  NodePtr root;
  ASSERT_TRUE(doc->GetHeadChild(root.Receive()));
  // The thousand-level case takes this way out: its shape would be unwieldy to write down, and
  // Shape calls itself once per level.
  if (c.shape != L"*") {
    EXPECT_EQ(Shape(root), c.shape);
  }
}

TEST_P(ReadTable, BuildsTheTreeOrRefuses) {
  const ReadCase& c = GetParam();
  ExpectOutcome(ParseBytes(c.bytes), c);
}

// The same bytes as UTF-16 text (when they are UTF-8 at all) read through
// ParseString give the same tree or the same refusal.
TEST_P(ReadTable, TheSameAsUtf16Text) {
  const ReadCase& c = GetParam();
  // Returning early counts as a pass, so for these entries this test checks nothing and the byte
  // test alone covers them.
  if (c.bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return;  // a byte-order mark is not text
  // The first call only measures: with no output buffer it returns the number of UTF-16 units,
  // without a terminator because the length is passed explicitly. MB_ERR_INVALID_CHARS makes
  // malformed UTF-8 return 0; without it bad bytes would be replaced and a different document
  // would be parsed.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                    nullptr, 0);
  // Empty input also measures as 0, but it is valid text, so it goes on as an empty string rather
  // than being skipped.
  if (n <= 0 && !c.bytes.empty()) return;  // not UTF-8: no such text
  std::wstring text(static_cast<size_t>(n), L'\0');
  // No error flag is needed here, as the measuring call has already accepted the same bytes. A
  // character outside the BMP takes two units, so n can differ from the number of characters.
  MultiByteToWideChar(CP_UTF8, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), &text[0], n);
  ExpectOutcome(ParseDocument(text), c);
}

// GoogleTest numbers the instances by their position in the table, so inserting an entry shifts
// the numbers of those after it; the label is the steadier way to refer to a case.
INSTANTIATE_TEST_SUITE_P(Cases, ReadTable, ::testing::ValuesIn(kCases));

TEST(ReadMarks, EveryKindIsRecognisedByName) {
  struct Mark {
    const char* name;
    int type;
    const char* text;
  };
  // Each text has to suit its mark, since a value the mark does not allow refuses the whole
  // document. Names and types are not one to one: "unknown" and "dispatch" both give the empty
  // type, "string" and "escaped" both give a string.
  const Mark marks[] = {
      {"char", xparam::kTypeChar, "1"},         {"uchar", xparam::kTypeUChar, "1"},
      {"short", xparam::kTypeShort, "1"},       {"ushort", xparam::kTypeUShort, "1"},
      {"long", xparam::kTypeLong, "1"},         {"ulong", xparam::kTypeULong, "1"},
      {"longlong", xparam::kTypeLongLong, "1"}, {"ulonglong", xparam::kTypeULongLong, "1"},
      {"int", xparam::kTypeInt, "1"},           {"uint", xparam::kTypeUInt, "1"},
      {"float", xparam::kTypeFloat, "1"},       {"double", xparam::kTypeDouble, "1"},
      {"longdouble", xparam::kTypeLongDouble, "1"}, {"bool", xparam::kTypeBool, "true"},
      {"pointer", xparam::kTypePointer, "0x1"}, {"unknown", xparam::kTypeEmpty, ""},
      {"dispatch", xparam::kTypeEmpty, ""},     {"string", xparam::kTypeString, "1"},
      {"blob", xparam::kTypeBlob, "AQ=="},      {"escaped", xparam::kTypeString, "1"},
  };
  for (const Mark& m : marks) {
    SCOPED_TRACE(m.name);
    // Only the type of the root is compared, not the value read from the text.
    NodePtr doc = ParseBytes(std::string("<a xp.type=\"") + m.name + "\">" + m.text + "</a>");
    ASSERT_TRUE(doc);
    NodePtr root;
    ASSERT_TRUE(doc->GetHeadChild(root.Receive()));
    EXPECT_EQ(root->GetType(), m.type);
  }
  // Near misses of real names: wrong case, one letter short or over, a space inside, and nothing
  // at all. They show that a name must match whole and exactly, so "in" and "intt" do not pass for
  // "int".
  for (const char* bad : {"Int", "in", "intt", "", "longdoubl", "str ing", "BLOB"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseBytes(std::string("<a xp.type=\"") + bad + "\">1</a>"));
  }
}

// Every integer type at its bounds, written plainly (as the writer writes
// numbers) and in the other forms the reader takes, in bytes and in UTF-16
// units: the bounds are read exactly, one past them is refused.
TEST(ReadMarks, IntegersAreReadToTheirBoundsAndNoFurther) {
  // The numbers are kept as text because the values just outside the widest types, such as
  // 18446744073709551616, fit no integer type the test could hold them in.
  struct Bounds {
    const char* mark;
    int type;
    const char* min;
    const char* max;
    const char* belowMin;
    const char* aboveMax;
  };
  // Both long and int are 32 bits wide here, as on Windows, and share the same bounds; only their
  // type codes differ.
  const Bounds bounds[] = {
      {"char", xparam::kTypeChar, "-128", "127", "-129", "128"},
      {"uchar", xparam::kTypeUChar, "0", "255", "-1", "256"},
      {"short", xparam::kTypeShort, "-32768", "32767", "-32769", "32768"},
      {"ushort", xparam::kTypeUShort, "0", "65535", "-1", "65536"},
      {"long", xparam::kTypeLong, "-2147483648", "2147483647", "-2147483649", "2147483648"},
      {"ulong", xparam::kTypeULong, "0", "4294967295", "-1", "4294967296"},
      {"int", xparam::kTypeInt, "-2147483648", "2147483647", "-2147483649", "2147483648"},
      {"uint", xparam::kTypeUInt, "0", "4294967295", "-1", "4294967296"},
      {"longlong", xparam::kTypeLongLong, "-9223372036854775808", "9223372036854775807", "-9223372036854775809",
       "9223372036854775808"},
      {"ulonglong", xparam::kTypeULongLong, "0", "18446744073709551615", "-1", "18446744073709551616"},
  };
  // Runs parallel to bounds by index and chooses the getter used below, so a row added or moved
  // there needs the same change here.
  const bool isSigned[] = {true, false, true, false, true, false, true, false, true, false};
  auto element = [](const Bounds& b, const std::string& text) {
    return std::string("<a xp.type=\"") + b.mark + "\">" + text + "</a>";
  };
  // Gives the root element, or null when the document is refused. Widening char by char is right
  // only for ASCII, which the marks and numbers used here are. The root is used after doc has gone
  // out of scope, so the test relies on a node pointer keeping its node usable.
  auto read = [](const std::string& xml, bool wide) {
    NodePtr doc = wide ? ParseDocument(std::wstring(xml.begin(), xml.end())) : ParseBytes(xml);
    NodePtr root;
    if (doc) doc->GetHeadChild(root.Receive());
    return root;
  };
  for (size_t i = 0; i < sizeof bounds / sizeof bounds[0]; ++i) {
    const Bounds& b = bounds[i];
    for (bool wide : {false, true}) {
      SCOPED_TRACE(std::string(b.mark) + (wide ? " (UTF-16)" : " (UTF-8)"));
      // The bounds, plainly and with spaces, a sign or leading zeros.
      const std::string forms[][2] = {{b.min, b.max},
                                      {std::string(" ") + b.min + "\t", std::string("\n") + b.max + " "},
                                      {b.min, std::string("+") + b.max},
                                      {b.min, std::string(20, '0') + b.max}};
      // For char the four pairs are "-128" and "127", the same with blanks around them, "+127" for
      // the upper bound, and 127 behind twenty zeros. The last shows that the limit lies in the
      // value and not in the count of digits.
      for (const auto& form : forms) {
        NodePtr low = read(element(b, form[0]), wide);
        NodePtr high = read(element(b, form[1]), wide);
        // These stop the test before a null root is dereferenced below.
        ASSERT_TRUE(low) << form[0];
        ASSERT_TRUE(high) << form[1];
        EXPECT_EQ(low->GetType(), b.type);
        EXPECT_EQ(high->GetType(), b.type);
        if (isSigned[i]) {
          // Values are fetched in the widest signed type and compared as text, so one getter
          // serves every signed width.
          long long lo = 0, hi = 0;
          ASSERT_TRUE(low->GetLongLong(&lo));
          ASSERT_TRUE(high->GetLongLong(&hi));
          EXPECT_EQ(std::to_string(lo), b.min);
          EXPECT_EQ(std::to_string(hi), b.max);
        } else {
          // The lower bound of every unsigned type is 0, so lo starts at 1: a getter that reported
          // success without storing anything would otherwise go unnoticed.
          unsigned long long lo = 1, hi = 0;
          ASSERT_TRUE(low->GetULongLong(&lo));
          ASSERT_TRUE(high->GetULongLong(&hi));
          EXPECT_EQ(std::to_string(lo), b.min);
          EXPECT_EQ(std::to_string(hi), b.max);
        }
      }
      EXPECT_FALSE(read(element(b, b.belowMin), wide));
      EXPECT_FALSE(read(element(b, b.aboveMax), wide));
      // Twenty nines have as many digits as the largest ulonglong, 18446744073709551615, but
      // exceed it, so a check on length alone would not catch them.
      EXPECT_FALSE(read(element(b, std::string(20, '9')), wide));
      // Blanks are allowed around a number but not inside it.
      EXPECT_FALSE(read(element(b, "1 2"), wide));
      EXPECT_FALSE(read(element(b, ""), wide));
    }
  }
}

// Line and column of a byte offset as the reader counts them: LF, CR LF
// and lone CR end a line, columns count bytes.
std::pair<unsigned, unsigned> LineAndColumn(const std::string& text, size_t offset) {
  unsigned line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < offset && text[i + 1] == '\n'))) {
      ++line;
      column = 1;
    } else if (text[i] != '\r') {
      // A CR that is followed by its LF moves neither count; the LF then starts the new line.
      ++column;
    }
  }
  return {line, column};
}

// What a refusal of `bytes` reports: a reason of the right kind, at a place
// inside the text whose line and column match its offset.
void ExpectAccountOfRefusal(xparam::DocReader* reader, const std::string& bytes, int kind) {
  // The reader must have just refused these same bytes, as the offset is checked against them.
  xparam::ParseError e{};
  ASSERT_TRUE(reader->GetError(&e));
  // Has to come before the checks below, which print the reason when they fail.
  ASSERT_NE(nullptr, e.reason);
  EXPECT_EQ(kind, e.kind) << e.reason;
  // An offset equal to the size is allowed: it is the place just past the last byte, where a
  // truncated document runs out.
  EXPECT_LE(e.offset, bytes.size()) << e.reason;
  const size_t bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // Without this stop an offset inside the mark would wrap around in the unsigned subtraction
  // below.
  ASSERT_GE(e.offset, bom);
  const auto place = LineAndColumn(bytes.substr(bom), e.offset - bom);
  EXPECT_EQ(place.first, e.line) << e.reason;
  EXPECT_EQ(place.second, e.column) << e.reason;
}

TEST(ReaderErrors, EveryRefusalOfTheTableSaysWhyAndWhere) {
  // One reader goes through the whole table, so the cases also check that nothing left by one
  // parse shows up in the next.
  xparam::DocReader* reader = Module()->CreateDocReader();
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.label);
    const bool accepted = reader->ParseMemory(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
    EXPECT_EQ(!c.shape.empty(), accepted);
    xparam::ParseError e{};
    if (accepted) {
      // A successful parse must leave no error to report, even when the same reader refused the
      // document before it.
      EXPECT_FALSE(reader->GetError(&e));
    } else {
      ExpectAccountOfRefusal(reader, c.bytes, c.badValue ? xparam::kParseBadValueMark : xparam::kParseNotWellFormed);
    }
  }
  reader->Destroy();
}

TEST(ReaderErrors, TruncationsAreRefusedWithAPlaceWithAndWithoutNamesakeRoots) {
  const std::string full =
      "<?xml version=\"1.0\"?>\r\n<!DOCTYPE e [<!ENTITY x \"y\">]><e a='&lt;'><!-- c --><f>x&#13;<![CDATA[]]>"
      "</f><?p?></e>\r\n<e/>";
  xparam::DocReader* strict = Module()->CreateDocReader();
  xparam::DocReader* namesakes = Module()->CreateDocReader();
  namesakes->SetNamesakeRoots(true);
  size_t refusedWithNamesakes = 0;
  // Starts at one byte, so empty input is not tried. Lengths run up to the whole text, which the
  // strict reader must refuse as well because of its second root.
  for (size_t n = 1; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string part = full.substr(0, n);
    const unsigned size = static_cast<unsigned>(part.size());
    // Strictly, only the whole first root and what follows it up to the
    // second root's '<' parse.
    const size_t secondRoot = full.rfind('<');
    // The lengths accepted are exactly three: the text ending after </e>, after the CR, and after
    // the LF. One byte more takes in the '<' of the second root and the strict reader refuses
    // again.
    EXPECT_EQ(n >= full.find("</e>") + 4 && n <= secondRoot, strict->ParseMemory(part.data(), size));
    if (n >= full.find("</e>") + 4 && n <= secondRoot) continue;
    ExpectAccountOfRefusal(strict, part, xparam::kParseNotWellFormed);
    // Which truncations this reader accepts is not laid down here; the ones it refuses must be
    // explained as fully as the strict reader's.
    if (!namesakes->ParseMemory(part.data(), size)) {
      ++refusedWithNamesakes;
      ExpectAccountOfRefusal(namesakes, part, xparam::kParseNotWellFormed);
    }
  }
  // The difference between the two modes: the full text, refused strictly in the last pass of the
  // loop, is accepted once a second root of the same name is allowed.
  EXPECT_TRUE(namesakes->ParseMemory(full.data(), static_cast<unsigned>(full.size())));
  // Makes sure the namesake branch ran at least once; had that reader accepted every truncation,
  // its error reports would never have been checked.
  EXPECT_GT(refusedWithNamesakes, 0u);
  strict->Destroy();
  namesakes->Destroy();
}

}  // namespace
}  // namespace xptest
