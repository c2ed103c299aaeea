/*
 * Checks how nodes form a tree: navigation, search by name, linking and moving, dropping,
 * lifetime, cloning, and very deep or wide trees. The tests build trees with the shared helpers,
 * several of them through Fixture, whose integer values tell children of the same name apart. They
 * assert the returned flag as well as the resulting order or links, so a call that reports failure
 * but still changes the tree is noticed. NodePtr variables own references, so the places where a
 * test resets one decide which nodes die and which live on.
 */
#include <gtest/gtest.h>

#include "test_support.h"

namespace xptest {
namespace {

using Names = std::vector<std::wstring>;

// root: a b a c a  (values 0..4 in order)
NodePtr Fixture() {
  NodePtr root = NewNode(L"root");
  const wchar_t* names[] = {L"a", L"b", L"a", L"c", L"a"};
  int i = 0;
  // Each child gets its position as value, so the three nodes named a hold 0, 2 and 4.
  for (const wchar_t* name : names) AddChild(root, name)->SetInt(i++);
  return root;
}

// Answers -1 both for a null node and for a value that does not convert, which lets the search
// table use -1 for "nothing found".
int IntOf(const NodePtr& n) {
  int v = -1;
  return n && n->GetInt(&v) ? v : -1;
}

TEST(Navigation, SiblingsParentAndEnds) {
  NodePtr root = Fixture();
  EXPECT_EQ(root->GetChildrenCount(), 5);
  NodePtr first, last, head, p;
  ASSERT_TRUE(root->GetFirstChild(first.Receive()));
  ASSERT_TRUE(root->GetLastChild(last.Receive()));
  ASSERT_TRUE(root->GetHeadChild(head.Receive()));
  EXPECT_EQ(first, head);
  EXPECT_EQ(IntOf(first), 0);
  EXPECT_EQ(IntOf(last), 4);
  ASSERT_TRUE(first->GetParent(p.Receive()));
  EXPECT_EQ(p, root);
  NodePtr none;
  // The address is only a non-null marker and is never dereferenced; it shows that the failing
  // call really writes null.
  XParamNode* raw = reinterpret_cast<XParamNode*>(0x1);
  EXPECT_FALSE(first->GetPrevSibling(&raw));
  EXPECT_EQ(raw, nullptr);  // "no node" nulls the out slot
  EXPECT_FALSE(last->GetNextSibling(none.Receive()));
  EXPECT_FALSE(none);
  NodePtr second;
  ASSERT_TRUE(first->GetNextSibling(second.Receive()));
  EXPECT_EQ(NameOf(second), L"b");
  NodePtr back;
  ASSERT_TRUE(second->GetPrevSibling(back.Receive()));
  EXPECT_EQ(back, first);
  EXPECT_FALSE(root->GetParent(none.Receive()));
  NodePtr leaf = NewNode();
  EXPECT_FALSE(leaf->GetFirstChild(none.Receive()));
  EXPECT_FALSE(leaf->GetLastChild(none.Receive()));
  EXPECT_FALSE(leaf->GetHeadChild(none.Receive()));
}

struct FindCase {
  const wchar_t* name;
  int length;
  // Counts matches to skip, starting from the end that fromLast chooses.
  int offset;
  bool fromLast;
  int expected;  // value of the node found, -1: none
};

// GoogleTest finds this overload through the namespace of FindCase, so it has to stay beside the
// type. The null name is replaced because a wstring cannot be built from a null pointer.
void PrintTo(const FindCase& c, std::ostream* os) {
  *os << (c.fromLast ? "last " : "first ") << Utf8(c.name ? c.name : L"(null)") << " offset " << c.offset;
}

class FindChild : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindChild, HonoursOffsetFromItsEnd) {
  NodePtr root = Fixture();
  const FindCase& c = GetParam();
  NodePtr found;
  bool ok = c.fromLast ? root->FindLastChild(c.name, c.length, c.offset, found.Receive())
                       : root->FindFirstChild(c.name, c.length, c.offset, found.Receive());
  // The flag and the out slot are checked separately. For a with offset 1, the search from the
  // front skips 0 and finds 2, and the search from the back skips 4 and also finds 2.
  EXPECT_EQ(ok, c.expected >= 0);
  EXPECT_EQ(IntOf(found), c.expected);
}

// Offset 3 runs past the three nodes named a. The name abc with length 1 searches for a alone. A
// negative offset, a length below -1, an empty name and a null name with a length all find
// nothing.
INSTANTIATE_TEST_SUITE_P(Table, FindChild,
                         ::testing::Values(FindCase{L"a", -1, 0, false, 0}, FindCase{L"a", -1, 1, false, 2},
                                           FindCase{L"a", -1, 2, false, 4}, FindCase{L"a", -1, 3, false, -1},
                                           FindCase{L"a", -1, 0, true, 4}, FindCase{L"a", -1, 1, true, 2},
                                           FindCase{L"a", -1, 2, true, 0}, FindCase{L"a", -1, 3, true, -1},
                                           FindCase{L"b", -1, 0, true, 1}, FindCase{L"c", 1, 0, false, 3},
                                           FindCase{L"abc", 1, 0, false, 0},  // explicit length
                                           FindCase{L"A", -1, 0, false, -1},  // case-sensitive
                                           FindCase{L"a", -1, -1, false, -1}, FindCase{L"a", -2, 0, false, -1},
                                           FindCase{L"", -1, 0, false, -1}, FindCase{nullptr, 3, 0, false, -1},
                                           FindCase{L"zz", -1, 0, false, -1}));

TEST(Navigation, NamesakesSkipOtherNames) {
  NodePtr root = Fixture();
  NodePtr a0, a1, a2, none;
  root->FindFirstChild(L"a", -1, 0, a0.Receive());
  // The step from value 0 to value 2 passes over b.
  ASSERT_TRUE(a0->GetNextNamesake(a1.Receive()));
  ASSERT_TRUE(a1->GetNextNamesake(a2.Receive()));
  EXPECT_EQ(IntOf(a1), 2);
  EXPECT_EQ(IntOf(a2), 4);
  EXPECT_FALSE(a2->GetNextNamesake(none.Receive()));
  NodePtr prev;
  ASSERT_TRUE(a2->GetPrevNamesake(prev.Receive()));
  EXPECT_EQ(prev, a1);
  EXPECT_FALSE(a0->GetPrevNamesake(none.Receive()));
  NodePtr b;
  root->FindFirstChild(L"b", -1, 0, b.Receive());
  EXPECT_FALSE(b->GetNextNamesake(none.Receive()));
}

TEST(Navigation, NamesWithNulsCompareByFullLength) {
  NodePtr root = NewNode(L"r");
  AddChild(root, std::wstring(L"x\0a", 3))->SetInt(1);
  AddChild(root, std::wstring(L"x\0b", 3))->SetInt(2);
  AddChild(root, L"x")->SetInt(3);
  NodePtr found;
  ASSERT_TRUE(root->FindFirstChild(L"x\0b", 3, 0, found.Receive()));
  EXPECT_EQ(IntOf(found), 2);
  // With length -1 the name ends at the NUL, so the search is for x alone. It must pass over the
  // two longer names and reach the third child.
  ASSERT_TRUE(root->FindFirstChild(L"x\0b", -1, 0, found.Receive()));
  EXPECT_EQ(IntOf(found), 3);
}

TEST(Linking, PushInsertAndMovePositions) {
  NodePtr root = NewNode(L"root");
  NodePtr b = AddChild(root, L"b");
  NodePtr a = NewNode(L"a"), c = NewNode(L"c"), d = NewNode(L"d"), e = NewNode(L"e");
  EXPECT_TRUE(root->PushFrontChild(a.Get()));
  EXPECT_TRUE(root->PushBackChild(d.Get()));
  // The first argument is the reference already in place and the second is the node to link. From
  // b the list grows to a b, a b d, a b c d and then a b c d e.
  EXPECT_TRUE(root->InsertBefore(d.Get(), c.Get()));
  EXPECT_TRUE(root->InsertAfter(d.Get(), e.Get()));
  EXPECT_EQ(ChildNames(root), (Names{L"a", L"b", L"c", L"d", L"e"}));
  // Moving within the same parent.
  EXPECT_TRUE(root->InsertAfter(e.Get(), a.Get()));
  EXPECT_EQ(ChildNames(root), (Names{L"b", L"c", L"d", L"e", L"a"}));
  EXPECT_TRUE(root->InsertBefore(b.Get(), e.Get()));
  EXPECT_EQ(ChildNames(root), (Names{L"e", L"b", L"c", L"d", L"a"}));
  // Requests that change nothing still succeed: b placed before itself, b placed after e where it
  // already stands, and e pushed to the front it already holds.
  EXPECT_TRUE(root->InsertBefore(b.Get(), b.Get()));
  EXPECT_TRUE(root->InsertAfter(e.Get(), b.Get()));
  EXPECT_TRUE(root->PushFrontChild(e.Get()));
  EXPECT_EQ(ChildNames(root), (Names{L"e", L"b", L"c", L"d", L"a"}));
  EXPECT_EQ(root->GetChildrenCount(), 5);
  // Moving to another parent takes it out of the first.
  NodePtr other = NewNode(L"other");
  EXPECT_TRUE(other->PushBackChild(c.Get()));
  EXPECT_EQ(ChildNames(root), (Names{L"e", L"b", L"d", L"a"}));
  NodePtr p;
  ASSERT_TRUE(c->GetParent(p.Receive()));
  EXPECT_EQ(p, other);
  // A moved node keeps one reference from its parent, not two.
  EXPECT_EQ(c->AddRef(), 3u);  // ours, other's, this call
  // Undoes the AddRef used to read the count; without it c would never be freed.
  c->Release();
}

TEST(Linking, RefusesCyclesSelfAndForeignReferences) {
  NodePtr root = NewNode(L"root");
  NodePtr child = AddChild(root, L"child");
  NodePtr grandchild = AddChild(child, L"grandchild");
  // root is an ancestor of grandchild, so this link would close a loop.
  EXPECT_FALSE(grandchild->PushBackChild(root.Get()));
  EXPECT_FALSE(child->PushFrontChild(child.Get()));
  EXPECT_FALSE(grandchild->PushBackChild(child.Get()));
  EXPECT_FALSE(root->PushBackChild(nullptr));
  NodePtr stranger = NewNode(L"stranger"), loose = NewNode(L"loose");
  EXPECT_FALSE(root->InsertBefore(stranger.Get(), loose.Get()));  // reference not a child here
  EXPECT_FALSE(root->InsertAfter(grandchild.Get(), loose.Get()));
  EXPECT_FALSE(root->InsertBefore(nullptr, loose.Get()));
  EXPECT_FALSE(root->InsertAfter(child.Get(), nullptr));
  // The reference is a valid child here; the refusal is due to root being asked to become its own
  // child.
  EXPECT_FALSE(root->InsertBefore(child.Get(), root.Get()));
  // Nothing changed.
  EXPECT_EQ(ChildNames(root), (Names{L"child"}));
  EXPECT_EQ(ChildNames(child), (Names{L"grandchild"}));
  NodePtr p;
  // A refused insert must not leave the candidate half linked, so loose still has no parent.
  EXPECT_FALSE(loose->GetParent(p.Receive()));
  EXPECT_FALSE(root->GetParent(p.Receive()));
}

TEST(Dropping, DropChildDropSelfAndClear) {
  NodePtr root = Fixture();
  NodePtr b, none;
  root->FindFirstChild(L"b", -1, 0, b.Receive());
  EXPECT_TRUE(root->DropChild(b.Get()));
  EXPECT_FALSE(root->DropChild(b.Get()));
  EXPECT_FALSE(b->GetParent(none.Receive()));
  EXPECT_FALSE(b->GetNextSibling(none.Receive()));
  EXPECT_FALSE(b->GetPrevSibling(none.Receive()));
  EXPECT_EQ(IntOf(b), 1);  // lives on while held
  EXPECT_FALSE(b->DropSelf());
  NodePtr c;
  root->FindFirstChild(L"c", -1, 0, c.Receive());
  EXPECT_TRUE(c->DropSelf());
  EXPECT_EQ(ChildNames(root), (Names{L"a", L"a", L"a"}));
  NodePtr stranger = NewNode();
  EXPECT_FALSE(root->DropChild(stranger.Get()));
  EXPECT_FALSE(root->DropChild(nullptr));
  // Holding the first child across ClearChildren lets the test look at its links and value
  // afterwards.
  NodePtr first;
  root->GetFirstChild(first.Receive());
  EXPECT_TRUE(root->ClearChildren());
  EXPECT_EQ(root->GetChildrenCount(), 0);
  EXPECT_FALSE(first->GetParent(none.Receive()));
  EXPECT_FALSE(first->GetNextSibling(none.Receive()));
  EXPECT_EQ(IntOf(first), 0);
}

TEST(Dropping, DropSelfOfAnOnlyHeldByParentNodeIsSafe) {
  NodePtr root = NewNode(L"root");
  AddChild(root, L"x");
  XParamNode* raw = nullptr;
  ASSERT_TRUE(root->GetFirstChild(&raw));
  raw->Release();  // now only the parent holds it; its pointer is still valid
  // DropSelf releases the last reference while running on that very node, so the node dies with
  // this call and raw must not be used after it.
  EXPECT_TRUE(raw->DropSelf());
  EXPECT_EQ(root->GetChildrenCount(), 0);
}

TEST(Lifetime, DyingParentClearsItsChildrensLinks) {
  NodePtr root = NewNode(L"root");
  NodePtr a = AddChild(root, L"a");
  NodePtr b = AddChild(root, L"b");
  NodePtr deep = AddChild(a, L"deep");
  // This was the last reference to root. a, b and deep are held by the test and survive with their
  // mutual links to root removed.
  root.Reset();
  NodePtr none;
  EXPECT_FALSE(a->GetParent(none.Receive()));
  EXPECT_FALSE(a->GetNextSibling(none.Receive()));
  EXPECT_FALSE(b->GetPrevSibling(none.Receive()));
  NodePtr p;
  ASSERT_TRUE(deep->GetParent(p.Receive()));  // a survives, so deep keeps its parent
  EXPECT_EQ(p, a);
  a.Reset();
  // p is a second reference to a, so a dies only once both are reset, and only then does deep lose
  // its parent.
  p.Reset();
  EXPECT_FALSE(deep->GetParent(none.Receive()));
  EXPECT_EQ(NameOf(deep), L"deep");
}

TEST(Cloning, DeepCopyIsIndependentAndUnattached) {
  NodePtr root = Fixture();
  NodePtr a;
  root->FindFirstChild(L"a", -1, 0, a.Receive());
  AddChild(a, L"grand")->SetString(L"g", -1);
  NodePtr copy;
  ASSERT_TRUE(a->Clone(copy.Receive()));
  EXPECT_TRUE(SameTree(a, copy));
  NodePtr none;
  EXPECT_FALSE(copy->GetParent(none.Receive()));
  NodePtr grandCopy;
  ASSERT_TRUE(copy->GetFirstChild(grandCopy.Receive()));
  // Changes at both levels of the copy must leave the original alone, which rules out a clone that
  // shares its children.
  grandCopy->SetString(L"changed", -1);
  copy->SetName(L"renamed", -1);
  NodePtr grand;
  a->GetFirstChild(grand.Receive());
  EXPECT_EQ(TextOf(grand), L"g");
  EXPECT_EQ(NameOf(a), L"a");
  NodePtr whole;
  ASSERT_TRUE(root->Clone(whole.Receive()));
  EXPECT_TRUE(SameTree(root, whole));
  EXPECT_FALSE(root->Clone(nullptr));
}

TEST(DeepTrees, HundredThousandLevelsCloneWriteAndDieWithoutRecursion) {
  const int depth = 100000;
  NodePtr root = NewNode(L"n");
  NodePtr tip = root;
  for (int i = 0; i < depth; ++i) tip = AddChild(tip, L"n");
  tip->SetInt(42);
  // Without this the innermost node would outlive its chain; now the whole chain hangs on root
  // alone.
  tip.Reset();
  NodePtr copy;
  ASSERT_TRUE(root->Clone(copy.Receive()));
  bool ok = false;
  std::wstring xml = ToXml(copy, nullptr, nullptr, &ok);
  ASSERT_TRUE(ok);
  // Null indent and line break put nothing between the tags, so the innermost three levels can be
  // found as one unbroken string.
  EXPECT_NE(xml.find(L"<n><n><n xp.type=\"int\">42</n></n></n>"), std::wstring::npos);
  // Deeper than the reader accepts: refused, not a crash.
  EXPECT_FALSE(ParseDocument(xml));
  // Each reset takes down a chain of 100001 nodes, so one nested destructor call per level could
  // exhaust the stack.
  copy.Reset();
  root.Reset();
}

TEST(DeepTrees, WideTreeWithManyChildren) {
  NodePtr root = NewNode(L"r");
  for (int i = 0; i < 20000; ++i) AddChild(root, L"c")->SetInt(i);
  EXPECT_EQ(root->GetChildrenCount(), 20000);
  NodePtr last;
  // Offset 0 from the back must give the last of 20000 equal names, the one with value 19999.
  ASSERT_TRUE(root->FindLastChild(L"c", -1, 0, last.Receive()));
  EXPECT_EQ(IntOf(last), 19999);
  NodePtr back = ParseRoot(ToXml(root));
  ASSERT_TRUE(back);
  EXPECT_TRUE(SameTree(root, back));
}

}  // namespace
}  // namespace xptest
