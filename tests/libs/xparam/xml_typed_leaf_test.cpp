// Typed leaves as the writer writes them (<a xp.type="int">12</a>), which the
// reader takes in one go, read exactly as the same leaf written so that the
// reader's general path takes it (a space before the start tag's '>'): the
// same tree, or the same refusal with the same reason and kind at the same
// place. Each leaf stands in the middle of a document, with room after it,
// and last, a few units from the end; through ParseMemory and ParseString.
#include <gtest/gtest.h>

#include <string>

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

// The leaf, its start tag with a space before '>' (never the shortcut).
std::string Spaced(const std::string& leaf, size_t* at) {
  *at = leaf.find('>');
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

// The same place in both, the second with one unit more (on the same line)
// before every unit past `insertAt`. Offsets count the input's own units,
// bytes or UTF-16 units alike.
void ExpectSamePlace(const xparam::ParseError& a, const xparam::ParseError& b, size_t insertAt) {
  const unsigned shift = b.offset > insertAt ? 1 : 0;
  EXPECT_EQ(a.offset, b.offset - shift);
  EXPECT_EQ(a.line, b.line);
  EXPECT_EQ(a.column, b.column - shift);
}

class TypedLeaf : public ::testing::TestWithParam<LeafCase> {};

TEST_P(TypedLeaf, ReadsAsTheGeneralPathReadsIt) {
  const LeafCase& c = GetParam();
  size_t spacedAt = 0;
  const std::string spaced = Spaced(c.leaf, &spacedAt);
  ASSERT_NE(std::string::npos, spacedAt);
  const std::string head = "<r>\n  <k xp.type=\"int\">1</k>\n  ";
  // Middle: a long sibling after the leaf; last: only the root's end tag.
  const std::string tails[] = {"\n  <z>some text after the leaf, longer than a block</z>\n</r>", "</r>"};
  for (const std::string& tail : tails) {
    for (bool units : {false, true}) {
      SCOPED_TRACE(std::string(units ? "ParseString" : "ParseMemory") + (tail.size() > 4 ? ", middle" : ", last"));
      const Outcome leaf = Read(head + c.leaf + tail, units);
      const Outcome general = Read(head + spaced + tail, units);
      ASSERT_EQ(general.read, leaf.read);
      EXPECT_EQ(c.text != nullptr, leaf.read) << (leaf.read ? "" : leaf.error.reason);
      if (leaf.read) {
        EXPECT_TRUE(SameTree(leaf.root, general.root));
        NodePtr k, child;
        leaf.root->GetFirstChild(k.Receive());
        ASSERT_TRUE(k->GetNextSibling(child.Receive()));
        if (c.text) {
          EXPECT_EQ(c.type, child->GetType());
          EXPECT_EQ(std::wstring(c.text), TextOf(child));
        }
        continue;
      }
      ASSERT_NE(nullptr, leaf.error.reason);
      ASSERT_NE(nullptr, general.error.reason);
      EXPECT_STREQ(general.error.reason, leaf.error.reason);
      EXPECT_EQ(general.error.kind, leaf.error.kind);
      if (c.reason) {
        EXPECT_NE(std::string::npos, std::string(leaf.error.reason).find(c.reason)) << leaf.error.reason;
      }
      ExpectSamePlace(leaf.error, general.error, head.size() + spacedAt);
    }
  }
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

INSTANTIATE_TEST_SUITE_P(Reader, TypedLeaf, ::testing::ValuesIn(kLeaves),
                         [](const ::testing::TestParamInfo<LeafCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xptest
