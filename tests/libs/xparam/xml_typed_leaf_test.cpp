// Typed leaves as the writer writes them (<a xp.type="int">12</a>), which the
// reader takes in one go, read exactly as the same leaf written so that the
// reader's general path takes it (a space before the start tag's '>'): the
// same tree, or the same refusal with the same reason and kind at the same
// place. Each leaf stands in the middle of a document, with room after it,
// and last, a few units from the end; through ParseMemory and ParseString.
// Each is read again after records whose leaves the reader kept the start
// tag of (its own tag, and tags that differ from it a little), which it
// then knows by one compare.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace xptest {
namespace {

struct LeafCase {
  const char* name;
  const char* leaf;
  // For leaves read: the child's text (GetString) and type; null when the
  // leaf is refused, then `reason` is a part of the reason given.
  const wchar_t* text;
  int type;
  const char* reason;
};

void PrintTo(const LeafCase& c, std::ostream* os) { *os << c.name; }

// The leaf, its start tag with a space before '>' or "/>" (never the
// shortcut).
std::string Spaced(const std::string& leaf, size_t* at) {
  *at = leaf.find('>');
  if (*at != std::string::npos && *at > 0 && leaf[*at - 1] == '/') --*at;
  std::string s = leaf;
  if (*at != std::string::npos) s.insert(*at, " ");
  return s;
}

struct Outcome {
  bool read = false;
  NodePtr root;
  xparam::ParseError error{};
};

Outcome Read(const std::string& text, bool units) {
  Outcome o;
  xparam::DocReader* reader = Module()->CreateDocReader();
  if (units) {
    const std::wstring wide(text.begin(), text.end());
    o.read = reader->ParseString(wide.data(), static_cast<int>(wide.size()));
  } else {
    o.read = reader->ParseMemory(text.data(), static_cast<unsigned>(text.size()));
  }
  if (o.read) {
    NodePtr document;
    if (reader->GetDocument(document.Receive())) document->GetFirstChild(o.root.Receive());
  } else {
    reader->GetError(&o.error);
  }
  reader->Destroy();
  return o;
}

// A document and the same with a space before the '>' of every leaf's
// start tag: where each space went in the second.
struct SpacedDoc {
  std::string text, spaced;
  std::vector<size_t> spaces;
  void Add(const std::string& part, bool leaf) {
    text += part;
    size_t at = std::string::npos;
    spaced += leaf ? Spaced(part, &at) : part;
    if (at != std::string::npos) spaces.push_back(spaced.size() - part.size() - 1 + at);
  }
};

// The failure in the document (a) at the place of the one in its spaced
// form (b): one unit less for every space before it, and on its line.
void ExpectSamePlace(const SpacedDoc& d, const xparam::ParseError& a, const xparam::ParseError& b) {
  const size_t lineStart = b.offset == 0 ? 0 : d.spaced.rfind('\n', b.offset - 1) + 1;
  unsigned before = 0, onTheLine = 0;
  for (size_t at : d.spaces) {
    if (at >= b.offset) continue;
    ++before;
    if (at >= lineStart) ++onTheLine;
  }
  EXPECT_EQ(a.offset, b.offset - before);
  EXPECT_EQ(a.line, b.line);
  EXPECT_EQ(a.column, b.column - onTheLine);
}

// Reads both forms of the document, by bytes or by units, and expects the
// same outcome: the same tree, or the same refusal (reason, kind, place).
// *kept: the outcome of the document as it stands.
void ExpectReadAsSpaced(const SpacedDoc& d, bool units, Outcome* kept) {
  *kept = Read(d.text, units);
  const Outcome general = Read(d.spaced, units);
  ASSERT_EQ(general.read, kept->read) << (kept->read ? general.error.reason : kept->error.reason);
  if (kept->read) {
    EXPECT_TRUE(SameTree(kept->root, general.root));
    return;
  }
  ASSERT_NE(nullptr, kept->error.reason);
  ASSERT_NE(nullptr, general.error.reason);
  EXPECT_STREQ(general.error.reason, kept->error.reason);
  EXPECT_EQ(general.error.kind, kept->error.kind);
  ExpectSamePlace(d, kept->error, general.error);
}

// The outcome expected of a case: read, with the leaf (found by `leafOf`
// in the root) of the case's type and text, or refused for its reason.
template <typename LeafOf>
void ExpectCase(const LeafCase& c, const Outcome& o, LeafOf&& leafOf) {
  EXPECT_EQ(c.text != nullptr, o.read) << (o.read ? "" : o.error.reason);
  if (o.read && c.text) {
    NodePtr child;
    ASSERT_TRUE(leafOf(o.root, &child));
    EXPECT_EQ(c.type, child->GetType());
    EXPECT_EQ(std::wstring(c.text), TextOf(child));
  }
  if (!o.read && c.reason && o.error.reason) {
    EXPECT_NE(std::string::npos, std::string(o.error.reason).find(c.reason)) << o.error.reason;
  }
}

// Two records whose last leaf is `kept`, then one whose last is `leaf`, each
// after a leaf <k>: the names come in the same order, so the reader expects
// the name of `kept` after <k> and compares the tag it kept with the tag of
// `leaf`.
SpacedDoc AfterKept(const std::string& kept, const std::string& leaf, bool last) {
  SpacedDoc d;
  d.Add("<r>", false);
  for (int i = 0; i < 2; ++i) {
    d.Add("\n  <e>", false);
    d.Add("<k xp.type=\"int\">1</k>", true);
    d.Add(kept, true);
    d.Add("</e>", false);
  }
  d.Add("\n  <e>", false);
  d.Add("<k xp.type=\"int\">1</k>", true);
  d.Add(leaf, true);
  d.Add(last ? "</e></r>" : "</e>\n  <z>some text after the leaf, longer than a block</z>\n</r>", false);
  return d;
}

// The leaf's own start tag with a plain value of its type for text.
std::string WithItsTag(const std::string& leaf) {
  const size_t tagEnd = leaf.find('>');
  const size_t nameEnd = leaf.find_first_of(" >");
  const std::string tag = leaf.substr(0, tagEnd + 1);
  const std::string value = tag.find("\"bool\"") != std::string::npos ? "true" : "1";
  return tag + value + "</" + leaf.substr(1, nameEnd - 1) + ">";
}

// Runs `body` for a document where the leaf stands in the middle (a long
// sibling after it) and last (only end tags after it), through ParseMemory
// and through ParseString.
template <typename Body>
void InEveryForm(Body&& body) {
  for (bool last : {false, true}) {
    for (bool units : {false, true}) {
      SCOPED_TRACE(std::string(units ? "ParseString" : "ParseMemory") + (last ? ", last" : ", middle"));
      body(last, units);
    }
  }
}

class TypedLeaf : public ::testing::TestWithParam<LeafCase> {};

TEST_P(TypedLeaf, ReadsAsTheGeneralPathReadsIt) {
  const LeafCase& c = GetParam();
  InEveryForm([&](bool last, bool units) {
    SpacedDoc d;
    d.Add("<r>\n  <k xp.type=\"int\">1</k>\n  ", false);
    d.Add(c.leaf, true);
    d.Add(last ? "</r>" : "\n  <z>some text after the leaf, longer than a block</z>\n</r>", false);
    ASSERT_EQ(1u, d.spaces.size());
    Outcome o;
    ExpectReadAsSpaced(d, units, &o);
    ExpectCase(c, o, [](const NodePtr& root, NodePtr* child) {
      NodePtr k;
      return root->GetFirstChild(k.Receive()) && k->GetNextSibling(child->Receive());
    });
  });
}

constexpr int kInt = xparam::kTypeInt;
const LeafCase kLeaves[] = {
    {"int", "<a xp.type=\"int\">12</a>", L"12", kInt, nullptr},
    {"negative_int", "<a xp.type=\"int\">-2147483648</a>", L"-2147483648", kInt, nullptr},
    {"short_digit_names", "<b2 xp.type=\"short\">7</b2>", L"7", xparam::kTypeShort, nullptr},
    {"double_17_digits", "<a xp.type=\"double\">0.14285714285714285</a>", L"0.14285714285714285",
     xparam::kTypeDouble, nullptr},
    {"double_past_a_block", "<a xp.type=\"double\">-1.2345678901234568e-300</a>", L"-1.2345678901234568e-300",
     xparam::kTypeDouble, nullptr},
    {"float", "<a xp.type=\"float\">0.33333334</a>", L"0.33333334", xparam::kTypeFloat, nullptr},
    {"bool", "<a xp.type=\"bool\">false</a>", L"false", xparam::kTypeBool, nullptr},
    {"longlong", "<a xp.type=\"longlong\">1700000000000</a>", L"1700000000000", xparam::kTypeLongLong, nullptr},
    {"ulonglong", "<a xp.type=\"ulonglong\">18446744073709551615</a>", L"18446744073709551615",
     xparam::kTypeULongLong, nullptr},
    {"spaces_around_the_number", "<a xp.type=\"uchar\"> 7\t</a>", L"7", xparam::kTypeUChar, nullptr},
    {"long_name", "<a_name_longer_than_one_block xp.type=\"int\">5</a_name_longer_than_one_block>", L"5", kInt,
     nullptr},
    {"interface_is_empty", "<a xp.type=\"unknown\">anything</a>", L"", xparam::kTypeEmpty, nullptr},
    {"reference_in_the_text", "<a xp.type=\"int\">1&#50;</a>", L"12", kInt, nullptr},
    {"reference_in_the_mark", "<a xp.type=\"in&#116;\">3</a>", L"3", kInt, nullptr},
    {"comment_in_the_text", "<a xp.type=\"int\">1<!-- x -->2</a>", L"12", kInt, nullptr},
    {"cdata_text", "<a xp.type=\"int\"><![CDATA[4]]></a>", L"4", kInt, nullptr},
    {"space_in_the_end_tag", "<a xp.type=\"int\">5</a >", L"5", kInt, nullptr},
    {"single_quotes", "<a xp.type='int'>6</a>", L"6", kInt, nullptr},
    {"string_mark", "<a xp.type=\"string\">7</a>", L"7", xparam::kTypeString, nullptr},
    {"second_attribute", "<a xp.type=\"int\" b=\"c\">8</a>", L"8", kInt, nullptr},
    {"out_of_range", "<a xp.type=\"short\">70000</a>", nullptr, 0, "does not parse as its"},
    {"not_a_number", "<a xp.type=\"double\">1.5x</a>", nullptr, 0, "does not parse as its"},
    {"blank", "<a xp.type=\"int\">   </a>", nullptr, 0, "does not parse as its"},
    {"empty", "<a xp.type=\"int\"></a>", nullptr, 0, "does not parse as its"},
    {"bracket", "<a xp.type=\"int\">3]</a>", nullptr, 0, "does not parse as its"},
    {"bracket_before_an_end_tag", "<a xp.type=\"int\">3]/a></a>", nullptr, 0, "does not parse as its"},
    {"ampersand_before_an_end_tag", "<a xp.type=\"int\">3&/a></a>", nullptr, 0, "malformed entity"},
    {"cdata_end_in_text", "<a xp.type=\"int\">]]></a>", nullptr, 0, "']]>' in text"},
    {"unknown_mark", "<a xp.type=\"integer\">12</a>", nullptr, 0, "unknown \"xp.type\""},
    {"bad_reference", "<a xp.type=\"int\">&bogus;</a>", nullptr, 0, "malformed entity"},
    {"end_tag_mismatch", "<a xp.type=\"int\">12</ab>", nullptr, 0, "end tag does not match"},
    {"end_tag_other_name", "<a xp.type=\"int\">12</b>", nullptr, 0, "end tag does not match"},
    {"end_tag_unclosed", "<a xp.type=\"int\">12</a x>", nullptr, 0, "end tag not closed"},
    {"child_element", "<a xp.type=\"int\">1<b/></a>", L"1", kInt, nullptr},
    {"duplicate_mark", "<a xp.type=\"int\" xp.type=\"int\">5</a>", nullptr, 0, "duplicate attribute"},
    {"lt_in_the_mark", "<a xp.type=\"i<t\">5</a>", nullptr, 0, "'<' inside an attribute value"},
};

TEST_P(TypedLeaf, ReadsSoAfterItsStartTagWasKept) {
  const LeafCase& c = GetParam();
  InEveryForm([&](bool last, bool units) {
    Outcome o;
    ExpectReadAsSpaced(AfterKept(WithItsTag(c.leaf), c.leaf, last), units, &o);
    ExpectCase(c, o, [](const NodePtr& root, NodePtr* child) {  // the third record's last child
      NodePtr first, second, third;
      return root->GetFirstChild(first.Receive()) && first->GetNextSibling(second.Receive()) &&
             second->GetNextSibling(third.Receive()) && third->GetLastChild(child->Receive());
    });
  });
}

// A leaf after records that end in another leaf, whose kept start tag is
// near the leaf's: the same tree or refusal as the general path gives.
struct KeptCase {
  const char* name;
  const char* kept;
  const char* leaf;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class AfterAKeptTag : public ::testing::TestWithParam<KeptCase> {};

TEST_P(AfterAKeptTag, ReadsAsTheGeneralPathReadsIt) {
  const KeptCase& c = GetParam();
  InEveryForm([&](bool last, bool units) {
    Outcome o;
    ExpectReadAsSpaced(AfterKept(c.kept, c.leaf, last), units, &o);
  });
}

const KeptCase kKeptTags[] = {
    {"same_tag_other_value", "<a xp.type=\"int\">1</a>", "<a xp.type=\"int\">-17</a>"},
    {"other_type", "<a xp.type=\"int\">1</a>", "<a xp.type=\"uint\">2</a>"},
    {"type_of_the_same_length", "<a xp.type=\"long\">1</a>", "<a xp.type=\"bool\">true</a>"},
    {"type_of_the_same_length_refused", "<a xp.type=\"long\">1</a>", "<a xp.type=\"bool\">2</a>"},
    {"name_one_unit_other", "<ab xp.type=\"int\">1</ab>", "<ac xp.type=\"int\">2</ac>"},
    {"name_one_unit_longer", "<a xp.type=\"int\">1</a>", "<a2 xp.type=\"int\">2</a2>"},
    {"name_one_unit_shorter", "<a2 xp.type=\"int\">1</a2>", "<a xp.type=\"int\">2</a>"},
    {"name_past_ascii", "<a\xC3\xA9 xp.type=\"int\">1</a\xC3\xA9>", "<a\xC3\xA9 xp.type=\"int\">2</a\xC3\xA9>"},
    {"other_name_past_ascii", "<a\xC3\xA9 xp.type=\"int\">1</a\xC3\xA9>", "<a\xC3\xA8 xp.type=\"int\">2</a\xC3\xA8>"},
    {"mark_past_ascii", "<a xp.type=\"int\">1</a>", "<a xp.type=\"in\xC3\xA9\">2</a>"},
    {"tag_without_its_close", "<a xp.type=\"int\">1</a>", "<a xp.type=\"int\"/5</a>"},
    {"space_before_the_close", "<a xp.type=\"int\">1</a>", "<a xp.type=\"int\" >2</a>"},
    {"empty_element_tag", "<a xp.type=\"int\">1</a>", "<a xp.type=\"int\"/>"},
    {"tag_of_32_units", "<abcdefghijklmnop xp.type=\"int\">1</abcdefghijklmnop>",
     "<abcdefghijklmnop xp.type=\"int\">2</abcdefghijklmnop>"},
    {"tag_of_33_units", "<abcdefghijklmnopq xp.type=\"int\">1</abcdefghijklmnopq>",
     "<abcdefghijklmnopq xp.type=\"int\">2</abcdefghijklmnopq>"},
    {"tag_of_32_units_other_type", "<abcdefghijklmnop xp.type=\"int\">1</abcdefghijklmnop>",
     "<abcdefghijklmnop xp.type=\"uint\">2</abcdefghijklmnop>"},
    {"same_tag_bad_value", "<a xp.type=\"int\">1</a>", "<a xp.type=\"int\">x</a>"},
    {"same_tag_blank", "<a xp.type=\"int\">1</a>", "<a xp.type=\"int\"> </a>"},
    {"same_tag_end_tag_mismatch", "<a xp.type=\"int\">1</a>", "<a xp.type=\"int\">1</b>"},
    {"same_tag_text_with_markup", "<a xp.type=\"int\">1</a>", "<a xp.type=\"int\">1<b>2</b></a>"},
    {"same_tag_long_text", "<a xp.type=\"double\">1</a>", "<a xp.type=\"double\">1.000000000000000000000000000000001</a>"},
};

INSTANTIATE_TEST_SUITE_P(Reader, AfterAKeptTag, ::testing::ValuesIn(kKeptTags),
                         [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Reader, TypedLeaf, ::testing::ValuesIn(kLeaves),
                         [](const ::testing::TestParamInfo<LeafCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xptest
