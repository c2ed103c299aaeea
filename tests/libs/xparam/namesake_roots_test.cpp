// Readers told to take namesake roots: lists written as top-level siblings
// of one name. Everything else malformed stays refused, with or without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace xptest {
namespace {

// The top-level elements of the last document a reader parsed, as
// "name=text" in order.
std::vector<std::wstring> TopLevel(xparam::DocReader* r) {
  std::vector<std::wstring> out;
  NodePtr doc;
  // Without a document the list stays empty, which matches none of the expected lists.
  if (!r->GetDocument(doc.Receive())) return out;
  NodePtr n;
  doc->GetFirstChild(n.Receive());
  while (n) {
    out.push_back(NameOf(n) + L"=" + TextOf(n));
    // The next node goes into a pointer of its own, so n keeps the current one alive during the
    // call. After the last sibling next stays null and the loop ends.
    NodePtr next;
    n->GetNextSibling(next.Receive());
    n = next;
  }
  return out;
}

// One input and the list TopLevel must give for it. An entry's text excludes that of its children:
// <i><id>k</id>v</i> is listed as "i=v".
struct AcceptedCase {
  const char* label;
  std::string bytes;
  std::vector<std::wstring> topLevel;
};

// GoogleTest finds this by argument type and prints the label in place of the whole struct.
void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.label; }

const AcceptedCase kAccepted[] = {
    {"single root", "<a>1</a>", {L"a=1"}},
    {"two namesakes", "<a>1</a><a>2</a>", {L"a=1", L"a=2"}},
    {"with declaration and layout",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<e>x</e>\r\n<e>y</e>\r\n<e>z</e>\r\n",
     {L"e=x", L"e=y", L"e=z"}},
    {"comments and instructions between", "<a>1</a><!-- c --><?pi x?><a/>", {L"a=1", L"a="}},
    {"children kept per entry", "<i><id>k</id>v</i><i><id>k2</id>w</i>", {L"i=v", L"i=w"}},
};

class NamesakeRoots : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(NamesakeRoots, AreReadAsSiblingsInOrder) {
  xparam::DocReader* r = Module()->CreateDocReader();
  // The mode is set before parsing, since it decides whether a second top-level element is
  // accepted.
  r->SetNamesakeRoots(true);
  const std::string& bytes = GetParam().bytes;
  ASSERT_TRUE(r->ParseMemory(bytes.data(), static_cast<unsigned>(bytes.size())));
  EXPECT_EQ(TopLevel(r), GetParam().topLevel);
  NodePtr doc, head, first;
  ASSERT_TRUE(r->GetDocument(doc.Receive()));
  ASSERT_TRUE(doc->GetHeadChild(head.Receive()));
  ASSERT_TRUE(doc->GetFirstChild(first.Receive()));
  EXPECT_EQ(head, first) << "the head child is the first entry";
  r->Destroy();
}

INSTANTIATE_TEST_SUITE_P(Table, NamesakeRoots, ::testing::ValuesIn(kAccepted));

TEST(NamesakeRootsMode, EntriesKeepTheirOwnChildrenAndNamesakeLinks) {
  xparam::DocReader* r = Module()->CreateDocReader();
  r->SetNamesakeRoots(true);
  ASSERT_TRUE(r->ParseString(L"<i><id>k</id>v</i><i><id>k2</id>w</i>", -1));
  NodePtr doc, first, second, none;
  ASSERT_TRUE(r->GetDocument(doc.Receive()));
  ASSERT_TRUE(doc->GetHeadChild(first.Receive()));
  // The two entries must be linked as namesakes as well as siblings, and the chain must end at the
  // second.
  ASSERT_TRUE(first->GetNextNamesake(second.Receive()));
  EXPECT_FALSE(second->GetNextNamesake(none.Receive()));
  NodePtr id1, id2;
  ASSERT_TRUE(first->FindFirstChild(L"id", -1, 0, id1.Receive()));
  ASSERT_TRUE(second->FindFirstChild(L"id", -1, 0, id2.Receive()));
  EXPECT_EQ(TextOf(id1), L"k");
  EXPECT_EQ(TextOf(id2), L"k2");
  // The text v is the entry's own value and does not count as a child, so id is the one child.
  EXPECT_EQ(first->GetChildrenCount(), 1);
  r->Destroy();
}

TEST(NamesakeRootsMode, IsOffByDefaultAndCanBeTurnedOffAgain) {
  xparam::DocReader* r = Module()->CreateDocReader();
  // A fresh reader refuses the same text that it accepts two lines on, so the mode alone makes the
  // difference.
  EXPECT_FALSE(r->ParseString(L"<a>1</a><a>2</a>", -1));
  r->SetNamesakeRoots(true);
  EXPECT_TRUE(r->ParseString(L"<a>1</a><a>2</a>", -1));
  r->SetNamesakeRoots(false);
  // The refused text has other values, 3 and 4, so the check below can tell the kept document from
  // a partly replaced one.
  EXPECT_FALSE(r->ParseString(L"<a>3</a><a>4</a>", -1));
  EXPECT_EQ(TopLevel(r), (std::vector<std::wstring>{L"a=1", L"a=2"})) << "a refusal keeps the document";
  r->Destroy();
}

TEST(NamesakeRootsMode, FilesAreReadTheSameWay) {
  std::wstring dir = TempDir();
  std::wstring path = dir + L"globals.xml";
  // The file starts with a UTF-8 byte order mark and has line breaks between and after the
  // entries; neither may count as text. The last hex escape ends at "<" because that is no hex
  // digit.
  ASSERT_TRUE(WriteAll(path, "\xEF\xBB\xBF<e><id>a</id>1</e>\n<e><id>b</id>2</e>\n"));
  xparam::DocReader* r = Module()->CreateDocReader();
  EXPECT_FALSE(r->LoadFile(path.c_str()));
  r->SetNamesakeRoots(true);
  ASSERT_TRUE(r->LoadFile(path.c_str()));
  EXPECT_EQ(TopLevel(r), (std::vector<std::wstring>{L"e=1", L"e=2"}));
  r->Destroy();
}

// Nests depth elements of one name: Deep(2) gives <a><a></a></a>.
std::string Deep(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s;
}

struct RefusedCase {
  const char* label;
  std::string bytes;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

// Apart from the last, these inputs open with a complete <a> element, so the refusal has to come
// from what follows it. The nested case puts 1001 levels into the second entry, which shows that
// the depth limit holds there too.
const RefusedCase kRefused[] = {
    {"another name after the root", "<a/><b/>"},
    {"another name between namesakes", "<a/><b/><a/>"},
    {"name that only starts alike", "<a/><ab/>"},
    {"name that differs in case", "<a/><A/>"},
    {"text between namesakes", "<a/>x<a/>"},
    {"text after the last namesake", "<a/><a/>tail"},
    {"CDATA between namesakes", "<a/><![CDATA[x]]><a/>"},
    {"DOCTYPE between namesakes", "<a/><!DOCTYPE a><a/>"},
    {"declaration between namesakes", "<a/><?xml version=\"1.0\"?><a/>"},
    {"unclosed namesake", "<a/><a>"},
    {"mismatched namesake", "<a/><a></b>"},
    {"malformed second entry", "<a>1</a><a>fish & chips</a>"},
    {"namesake nested past the depth limit", "<a/>" + Deep(1001)},
    {"no element", "<!-- -->"},
};

class NamesakeRootsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(NamesakeRootsRefused, IsRefusedAndKeepsThePreviousDocument) {
  xparam::DocReader* r = Module()->CreateDocReader();
  r->SetNamesakeRoots(true);
  // Gives the reader a document to lose. After the refusal TopLevel must still list this one
  // element, with empty text, and nothing of the refused input.
  ASSERT_TRUE(r->ParseString(L"<previous/>", -1));
  const std::string& bytes = GetParam().bytes;
  // The size is passed along, so the parser is told where the input ends, as the unclosed case
  // needs.
  EXPECT_FALSE(r->ParseMemory(bytes.data(), static_cast<unsigned>(bytes.size())));
  EXPECT_EQ(TopLevel(r), std::vector<std::wstring>{L"previous="});
  r->Destroy();
}

INSTANTIATE_TEST_SUITE_P(Table, NamesakeRootsRefused, ::testing::ValuesIn(kRefused));

}  // namespace
}  // namespace xptest
