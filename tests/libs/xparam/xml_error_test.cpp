// Where the reader's strict XML pass says a document breaks: the offset of
// the offending construct and a reason, for tools that point at the place.
#include <gtest/gtest.h>

#include <string>

#include "xml_lexer.h"

namespace {

struct ErrorCase {
  const char* name;
  std::string text;
  size_t offset;
  const char* reason;  // a part of it
};

// A start tag with n distinct attributes and then "a1" again: the check for
// duplicates must hold for tags with many attributes too.
std::string ManyAttributes(int n) {
  std::string t = "<r";
  for (int i = 0; i < n; ++i) t += " a" + std::to_string(i) + "='1'";
  return t + " a1='2'/>";
}

class XmlErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(XmlErrorTest, PointsAtTheConstructThatBreaks) {
  const ErrorCase& c = GetParam();
  std::string text = c.text;
  xparam::XmlError error;
  const bool normalized = xparam::NormalizeXmlText(&text, &error);
  if (normalized) {
    ASSERT_FALSE(xparam::CheckXmlStructure(text, &error));
  }
  ASSERT_NE(nullptr, error.reason);
  EXPECT_EQ(c.offset, error.offset);
  EXPECT_NE(std::string::npos, std::string(error.reason).find(c.reason)) << error.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlErrorTest,
    ::testing::Values(ErrorCase{"mismatched", "<a><b></c></a>", 6, "does not match"},
                      ErrorCase{"unclosed", "<a><b></b>", 10, "not closed"},
                      ErrorCase{"second_root", "<a/><b/>", 4, "second root"},
                      ErrorCase{"text_outside", "<a/>x", 4, "outside the root"},
                      ErrorCase{"bad_entity", "<a>x &bogus; y</a>", 5, "reference"},
                      ErrorCase{"attribute_lt", "<a b=\"<\"/>", 6, "'<' inside an attribute"},
                      ErrorCase{"unquoted", "<a b=c/>", 5, "without quotes"},
                      ErrorCase{"duplicate_attribute_open", "<r><a b='1'\n b='2'>x</a></r>", 13, "duplicate attribute"},
                      ErrorCase{"duplicate_of_many", ManyAttributes(5000), ManyAttributes(5000).size() - 8,
                                "duplicate attribute"},
                      ErrorCase{"comment", "<a><!-- x </a>", 3, "comment not closed"},
                      ErrorCase{"double_hyphen", "<a><!-- x -- y --></a>", 10, "'--' inside a comment"},
                      ErrorCase{"empty", "", 0, "no root"},
                      ErrorCase{"bad_utf8", std::string("<a>\xC3</a>"), 3, "not UTF-8"},
                      ErrorCase{"crlf_counts_once", "<a>\r\n\r\n<b></a>", 8, "does not match"},
                      ErrorCase{"duplicate_attribute", "<a b='1' c='2' b='3'/>", 15, "duplicate attribute"},
                      ErrorCase{"doctype_literal", "<!DOCTYPE a SYSTEM 'x>y'><a/>", 0, "DOCTYPE literal"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(XmlError, WellFormedTextLeavesNoError) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<a x='1'>&amp;<![CDATA[<]]></a>\r\n";
  xparam::XmlError error;
  EXPECT_TRUE(xparam::NormalizeXmlText(&text, &error));
  EXPECT_TRUE(xparam::CheckXmlStructure(text, &error));
  EXPECT_EQ(nullptr, error.reason);
}

}  // namespace
