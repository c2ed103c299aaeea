// Trees the reader builds share their memory per document; every node and
// text of them must still live and die on its own terms.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ProcessResources.h"
#include "test_support.h"

namespace xptest {
namespace {

const char kDocument[] =
    "<root a='attr'><item xp.type=\"int\">1</item><item>two</item>"
    "<group xp.value=\"g\"><leaf>deep text</leaf><leaf xp.type=\"blob\">AQID</leaf></group></root>";

NodePtr ParseKept(xparam::DocReader** reader) {
  *reader = Module()->CreateDocReader();
  if (!(*reader)->ParseMemory(kDocument, sizeof kDocument - 1)) return NodePtr();
  NodePtr doc;
  (*reader)->GetDocument(doc.Receive());
  return doc;
}

NodePtr Child(const NodePtr& parent, const wchar_t* name, int offset = 0) {
  NodePtr c;
  if (!parent->FindFirstChild(name, -1, offset, c.Receive())) c.Reset();
  return c;
}

TEST(ParsedTree, SubtreeOutlivesItsDocumentAndReader) {
  xparam::DocReader* reader = nullptr;
  NodePtr doc = ParseKept(&reader);
  ASSERT_TRUE(doc);
  NodePtr root;
  doc->GetHeadChild(root.Receive());
  NodePtr group = Child(root, L"group");
  ASSERT_TRUE(group);
  doc.Reset();
  root.Reset();
  reader->Destroy();  // the reader's hold on the document goes too

  EXPECT_EQ(TextOf(group), L"g");
  NodePtr leaf = Child(group, L"leaf");
  ASSERT_TRUE(leaf);
  EXPECT_EQ(TextOf(leaf), L"deep text");
  NodePtr parent;
  EXPECT_FALSE(group->GetParent(parent.Receive()));  // its dead parent let go of it
  // Still an ordinary tree: it takes new children and changes.
  AddChild(group, L"added")->SetInt(5);
  EXPECT_EQ(group->GetChildrenCount(), 3);
  EXPECT_TRUE(leaf->SetString(L"changed", -1));
  EXPECT_EQ(TextOf(leaf), L"changed");
}

TEST(ParsedTree, HeldTextOutlivesEveryNode) {
  xparam::DocReader* reader = nullptr;
  NodePtr doc = ParseKept(&reader);
  ASSERT_TRUE(doc);
  NodePtr root;
  doc->GetHeadChild(root.Receive());
  NodePtr two = Child(root, L"item", 1);
  ASSERT_TRUE(two);
  const wchar_t* name = nullptr;
  const wchar_t* value = nullptr;
  int nameLength = 0, valueLength = 0;
  xparam::Holder nameHolder, valueHolder;
  ASSERT_TRUE(two->GetName(&name, &nameLength, &nameHolder));
  ASSERT_TRUE(two->GetString(&value, &valueLength, &valueHolder));
  two.Reset();
  root.Reset();
  doc.Reset();
  reader->Destroy();
  EXPECT_EQ(std::wstring(name, nameLength), L"item");
  EXPECT_EQ(std::wstring(value, valueLength), L"two");
  EXPECT_EQ(name[nameLength], L'\0');
}

// A dying tree releases its names in batches per name, some dozens of names
// at a time: fewer names than that and more, interleaved, some of them held.
class InterleavedNames : public ::testing::TestWithParam<int> {};

std::string InterleavedDocument(int names) {
  std::string text = "<r>";
  for (int round = 0; round < 30; ++round) {
    for (int n = 0; n < names; ++n) {
      const int k = (n * 7 + round) % names;
      text += "<n" + std::to_string(k) + ">v" + std::to_string(round) + "</n" + std::to_string(k) + ">";
    }
  }
  text += "</r>";
  return text;
}

TEST_P(InterleavedNames, DieTogetherAndHeldOnesStay) {
  const int names = GetParam();
  NodePtr doc = ParseBytes(InterleavedDocument(names));
  ASSERT_TRUE(doc);
  NodePtr root;
  doc->GetHeadChild(root.Receive());
  struct Held {
    xparam::Holder name, value;
    const wchar_t* nameText = nullptr;
    const wchar_t* valueText = nullptr;
    int nameLength = 0, valueLength = 0;
    std::wstring expectedName, expectedValue;
  };
  std::vector<Held> held(5);
  NodePtr kept;  // a node of the document that lives on
  int index = 0;
  NodePtr first;
  root->GetFirstChild(first.Receive());
  for (NodePtr c = first; c; ++index) {
    if (index % 97 == 0 && index / 97 < 5) {
      Held& h = held[static_cast<size_t>(index / 97)];
      ASSERT_TRUE(c->GetName(&h.nameText, &h.nameLength, &h.name));
      ASSERT_TRUE(c->GetString(&h.valueText, &h.valueLength, &h.value));
      h.expectedName = NameOf(c);
      h.expectedValue = TextOf(c);
    }
    if (index == 7) kept = c;
    NodePtr next;
    c->GetNextSibling(next.Receive());
    c = next;
  }
  ASSERT_EQ(index, 30 * names);
  ASSERT_TRUE(kept);
  const std::wstring keptName = NameOf(kept), keptText = TextOf(kept);
  first.Reset();
  root.Reset();
  doc.Reset();
  for (const Held& h : held) {
    EXPECT_EQ(std::wstring(h.nameText, static_cast<size_t>(h.nameLength)), h.expectedName);
    EXPECT_EQ(std::wstring(h.valueText, static_cast<size_t>(h.valueLength)), h.expectedValue);
  }
  EXPECT_EQ(NameOf(kept), keptName);
  EXPECT_EQ(TextOf(kept), keptText);
  NodePtr parent;
  EXPECT_FALSE(kept->GetParent(parent.Receive()));
}

// A name released too few times keeps its document's memory for good.
TEST_P(InterleavedNames, DroppedTreesGiveTheirMemoryBack) {
  const std::string text = InterleavedDocument(GetParam());
  auto parseAndDrop = [&](int times) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(ParseBytes(text));
  };
  parseAndDrop(50);  // the reader's pools at their working size
  // Kept trees would take 400 times their size (over 100 KB each); the
  // count must see a block of the size tolerated.
  constexpr std::size_t kBound = 8u << 20;
  const std::size_t before = oxtest::CommittedPrivateBytes();
  ASSERT_TRUE(oxtest::SeesCommittedBlockOf(kBound)) << "a block of the bound's size goes uncounted";
  parseAndDrop(400);
  EXPECT_LT(oxtest::CommittedPrivateBytes(), before + kBound);
}

// 9 and 20 names: as many as a record's fields commonly are. 61: more than
// one batch holds, so batches are released while the tree dies.
INSTANTIATE_TEST_SUITE_P(Counts, InterleavedNames, ::testing::Values(9, 20, 61));

TEST(ParsedTree, ClonesDroppedNodesAndMovedNodesStayWhole) {
  xparam::DocReader* reader = nullptr;
  NodePtr doc = ParseKept(&reader);
  ASSERT_TRUE(doc);
  NodePtr root;
  doc->GetHeadChild(root.Receive());
  NodePtr copy;
  ASSERT_TRUE(root->Clone(copy.Receive()));
  NodePtr first = Child(root, L"item");
  ASSERT_TRUE(first->DropSelf());
  NodePtr group = Child(root, L"group");
  NodePtr elsewhere = NewNode(L"elsewhere");
  ASSERT_TRUE(elsewhere->PushBackChild(group.Get()));  // moved out of the parsed tree
  group.Reset();
  root.Reset();
  doc.Reset();
  reader->Destroy();

  int v = 0;
  EXPECT_TRUE(first->GetInt(&v));
  EXPECT_EQ(v, 1);
  NodePtr moved = Child(elsewhere, L"group");
  ASSERT_TRUE(moved);
  const unsigned char* bytes = nullptr;
  unsigned size = 0;
  xparam::Holder holder;
  NodePtr blob = Child(moved, L"leaf", 1);
  ASSERT_TRUE(blob);
  ASSERT_TRUE(blob->GetBlob(&bytes, &size, &holder));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), std::string("\x01\x02\x03"));
  EXPECT_EQ(ChildNames(copy), (std::vector<std::wstring>{L"a", L"item", L"item", L"group"}));
  first.Reset();
  elsewhere.Reset();
  EXPECT_EQ(TextOf(Child(copy, L"a")), L"attr");
}

TEST(ParsedTree, FailedParsesLeaveNothingBehindAndKeepTheDocument) {
  xparam::DocReader* reader = Module()->CreateDocReader();
  ASSERT_TRUE(reader->ParseMemory(kDocument, sizeof kDocument - 1));
  // Each fails after building part of a tree, in a different place.
  const char* bad[] = {"<a><b>1</b><c xp.type='int'>x</c></a>", "<a><b xp.name='\\q'/></a>",
                       "<a x='1' x='2'/>", "<a><b>1</b><b>2</b></a><z/>", "<a><b/>"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(reader->ParseMemory(text, static_cast<unsigned>(std::strlen(text))));
  }
  NodePtr doc, root;
  ASSERT_TRUE(reader->GetDocument(doc.Receive()));
  ASSERT_TRUE(doc->GetHeadChild(root.Receive()));
  EXPECT_EQ(NameOf(root), L"root");
  reader->Destroy();
}

// The nodes of one parsed document, released from many threads at once in
// every order while the document itself goes: the shared memory is freed
// once, after the last of them.
TEST(ParsedTree, NodesOfOneDocumentDieConcurrently) {
  std::string text = "<list>";
  for (int i = 0; i < 64; ++i) text += "<e n='" + std::to_string(i) + "'><v>text " + std::to_string(i) + "</v></e>";
  text += "</list>";
  const int kThreads = 4;
  std::atomic<int> failures{0};
  for (int round = 0; round < 200; ++round) {
    NodePtr doc = ParseBytes(text);
    ASSERT_TRUE(doc);
    NodePtr list;
    doc->GetHeadChild(list.Receive());
    std::vector<std::vector<NodePtr>> shares(kThreads);
    int k = 0;
    for (NodePtr e = Child(list, L"e"); e; ++k) {
      shares[k % kThreads].push_back(e);
      NodePtr next;
      e->GetNextSibling(next.Receive());
      e = next;
    }
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
      pool.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        for (NodePtr& e : shares[t]) {
          NodePtr v = Child(e, L"v");
          if (!v || TextOf(v).compare(0, 5, L"text ") != 0) ++failures;
          e.Reset();
        }
      });
    }
    go = true;
    list.Reset();
    doc.Reset();
    for (auto& th : pool) th.join();
  }
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace xptest
