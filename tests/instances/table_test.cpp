// The instance table's operations, with a stand-in creator in place of the
// core's class activation.
#include <windows.h>
#include <oleauto.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestObjects.h"
#include "comkit/Bstr.h"
#include "instances/InstanceMapping.h"

namespace {

using comkit::Bstr;
using oxcore::CInstanceMapping;
using oxtest::kClassA;
using oxtest::kClassB;
using oxtest::kClassC;

// The constants are cast because the table's interface takes non-const pointers; it must not write
// through them.
CLSID* Cls(const CLSID& c) { return const_cast<CLSID*>(&c); }
IID* Iid(const IID& i) { return const_cast<IID*>(&i); }

// Runs each test against a fresh table and checks afterwards that the number of live objects is
// back where it began. A test must therefore release each reference it receives or creates.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    liveBefore_ = oxtest::g_liveThings.load();
    table_ = std::make_unique<CInstanceMapping>(creator_.Fn());
  }
  void TearDown() override {
    // The table goes first, since objects that it still holds would otherwise count as leaked. A
    // test may already have emptied table_; resetting it again does nothing.
    table_.reset();
    EXPECT_EQ(liveBefore_, oxtest::g_liveThings.load()) << "objects leaked or released too often";
  }

  // Gets an instance as IUnknown; null on failure.
  IUnknown* Get(const CLSID& c, BSTR name, HRESULT expect = S_OK) {
    IUnknown* p = nullptr;
    EXPECT_EQ(expect, table_->OxGetInstance(Cls(c), name, Iid(IID_IUnknown), reinterpret_cast<void**>(&p)));
    // The reference belongs to the caller, who has to release it.
    return p;
  }
  VARIANT_BOOL Has(const CLSID& c, BSTR name) {
    // Neither VARIANT_TRUE nor VARIANT_FALSE, so a call that leaves the slot unwritten shows up in
    // the comparison.
    VARIANT_BOOL r = 123;
    EXPECT_EQ(S_OK, table_->OxHasInstance(Cls(c), name, &r));
    return r;
  }
  // The name list, or "<null>" when the table handed out none.
  std::wstring Names(const CLSID& c, HRESULT expect) {
    BSTR text = nullptr;
    EXPECT_EQ(expect, table_->OxGetAllInstanceNames(Cls(c), &text));
    if (!text) return L"<null>";
    // Copies by the BSTR's stored length before the string is freed, so the comparison covers the
    // whole text, including any embedded NUL.
    std::wstring s(text, SysStringLen(text));
    SysFreeString(text);
    return s;
  }

  // Declared before table_ and so destroyed after it: the table's creation function points into
  // this object.
  oxtest::Creator creator_;
  std::unique_ptr<CInstanceMapping> table_;
  int liveBefore_ = 0;
};

// Asks for two different interfaces under one name. Both must come from one object, so the creator
// runs once and the second get is a plain query.
TEST_F(TableTest, FirstGetCreatesLaterGetsShareTheObjectWhateverTheInterface) {
  Bstr name(L"main");
  IPersist* persist = nullptr;
  ASSERT_EQ(S_OK, table_->OxGetInstance(Cls(kClassA), name, Iid(IID_IPersist), reinterpret_cast<void**>(&persist)));
  ASSERT_NE(nullptr, persist);
  IOleWindow* window = nullptr;
  ASSERT_EQ(S_OK, table_->OxGetInstance(Cls(kClassA), name, Iid(IID_IOleWindow), reinterpret_cast<void**>(&window)));
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(oxtest::Identity(persist), oxtest::Identity(window));
  EXPECT_EQ(1, creator_.Count(kClassA));
  // The table's reference plus the two handed out.
  EXPECT_EQ(3u, oxtest::RefCount(persist));
  persist->Release();
  window->Release();
}

// One pair of names and whether they address the same instance.
struct NamePair {
  // Becomes the suffix of the test name, so it must be unique and consist of letters, digits and
  // underscores.
  const char* label;
  std::wstring first;  // "\x01" stands for a NULL BSTR
  std::wstring second;
  bool same;
};

// Passes the length explicitly, so text behind an embedded NUL reaches the table: L"ab\0cd" with
// length 5 becomes a five-character BSTR. An empty string gives an allocated empty BSTR, which is
// distinct from null.
BSTR MakeName(const std::wstring& s) {
  if (s == L"\x01") return nullptr;
  return SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

class NameKeyTest : public TableTest, public ::testing::WithParamInterface<NamePair> {};

TEST_P(NameKeyTest, NamesAddressInstancesByExactTextUpToTheFirstNul) {
  const NamePair& c = GetParam();
  BSTR a = MakeName(c.first);
  BSTR b = MakeName(c.second);
  IUnknown* first = Get(kClassA, a);
  IUnknown* second = Get(kClassA, b);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  // Both pointers were requested as IUnknown, so COM's identity rule lets them be compared
  // directly.
  EXPECT_EQ(c.same, first == second);
  // Equal keys share one creation and different keys need two, so the count confirms what the
  // pointers say.
  EXPECT_EQ(c.same ? 1 : 2, creator_.Count(kClassA));
  first->Release();
  second->Release();
  SysFreeString(a);
  SysFreeString(b);
}

// The null and empty pair appears in both orders, since either may be the one that creates the
// entry. The NUL case gives the length 5 explicitly because a string built from the bare literal
// would end after "ab".
INSTANTIATE_TEST_SUITE_P(
    Names, NameKeyTest,
    ::testing::Values(NamePair{"case_differs", L"Main", L"main", false},
                      NamePair{"null_and_empty", L"\x01", L"", true},
                      NamePair{"empty_and_null", L"", L"\x01", true},
                      NamePair{"text_after_nul_ignored", std::wstring(L"ab\0cd", 5), L"ab", true},
                      NamePair{"trailing_space_counts", L"ab ", L"ab", false},
                      NamePair{"same_text", L"x", L"x", true}),
    [](const ::testing::TestParamInfo<NamePair>& info) { return std::string(info.param.label); });

// The same name under two classes must lead to two objects, each created once for its class.
TEST_F(TableTest, ClassesAreKeptApart) {
  Bstr name(L"n");
  IUnknown* a = Get(kClassA, name);
  IUnknown* b = Get(kClassB, name);
  EXPECT_NE(a, b);
  EXPECT_EQ(1, creator_.Count(kClassA));
  EXPECT_EQ(1, creator_.Count(kClassB));
  a->Release();
  b->Release();
}

// The refused second set must leave the first object in place, which the get in between confirms.
// After the drop the same name accepts the second object.
TEST_F(TableTest, SetRefusesATakenNameUntilItIsDropped) {
  Bstr name(L"slot");
  IUnknown* first = oxtest::NewThing();
  IUnknown* second = oxtest::NewThing();
  EXPECT_EQ(S_OK, table_->OxSetInstance(Cls(kClassA), name, first));
  EXPECT_EQ(E_FAIL, table_->OxSetInstance(Cls(kClassA), name, second));
  IUnknown* got = Get(kClassA, name);
  EXPECT_EQ(first, got);
  got->Release();
  EXPECT_EQ(S_OK, table_->OxDropInstance(Cls(kClassA), name));
  EXPECT_EQ(S_OK, table_->OxSetInstance(Cls(kClassA), name, second));
  got = Get(kClassA, name);
  EXPECT_EQ(second, got);
  got->Release();
  // Each get found a stored object, so the creator was not asked at all.
  EXPECT_EQ(0, creator_.Count(kClassA));
  first->Release();
  second->Release();
}

TEST_F(TableTest, SetKeepsItsOwnReference) {
  Bstr name(L"own");
  IUnknown* obj = oxtest::NewThing();
  // Taken after obj was created, so it already includes it. The value must not change when the
  // test gives up its reference below.
  int live = oxtest::g_liveThings;
  ASSERT_EQ(S_OK, table_->OxSetInstance(Cls(kClassA), name, obj));
  // One reference is the test's, the other the table's.
  EXPECT_EQ(2u, oxtest::RefCount(obj));
  obj->Release();
  EXPECT_EQ(live, oxtest::g_liveThings.load());
  IUnknown* got = Get(kClassA, name);
  EXPECT_EQ(obj, got);
  got->Release();
}

TEST_F(TableTest, HasAnswersFalseUntilANameIsTakenThenAllSixteenBitsTrue) {
  Bstr name(L"h");
  EXPECT_EQ(VARIANT_FALSE, Has(kClassA, name));
  IUnknown* p = Get(kClassA, name);
  // VARIANT_TRUE is -1, with all sixteen bits set. A plain C++ true stored as 1 would fail this
  // comparison.
  EXPECT_EQ(static_cast<VARIANT_BOOL>(-1), Has(kClassA, name));
  // Taking "h" does not affect the null name, which is a separate key.
  EXPECT_EQ(VARIANT_FALSE, Has(kClassA, nullptr));
  p->Release();
}

TEST_F(TableTest, FailedCreationLeavesNoNameBehind) {
  creator_.FailWith(kClassA, REGDB_E_CLASSNOTREG);
  Bstr name(L"x");
  // A non-null marker, so the null expected below proves that the failing call cleared the slot.
  IUnknown* p = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            table_->OxGetInstance(Cls(kClassA), name, Iid(IID_IUnknown), reinterpret_cast<void**>(&p)));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(VARIANT_FALSE, Has(kClassA, name));
  // The failed attempt must not leave an empty entry that would be listed: no names means S_FALSE
  // and no text.
  EXPECT_EQ(L"<null>", Names(kClassA, S_FALSE));
}

// The table asks the creator for plain IUnknown and queries the wanted interface afterwards.
// CThing has no IDispatch, so the query fails although the object was made and stored. The second
// get finds that object, and the creation count stays at 1.
TEST_F(TableTest, QueryFailureAfterCreationKeepsTheNewObject) {
  Bstr name(L"q");
  IUnknown* p = nullptr;
  EXPECT_EQ(E_NOINTERFACE, table_->OxGetInstance(Cls(kClassA), name, Iid(IID_IDispatch), reinterpret_cast<void**>(&p)));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(VARIANT_TRUE, Has(kClassA, name));
  p = Get(kClassA, name);
  EXPECT_EQ(1, creator_.Count(kClassA));
  p->Release();
}

// Order follows code unit values, not a dictionary: the empty name comes first, then "B" (0x42),
// "a" (0x61) and "b" (0x62). A single empty name gives "\n", which differs from a class without
// names, where no text is handed out.
TEST_F(TableTest, NameListsFollowCodeUnitOrderWithALineFeedAfterEachName) {
  struct Case {
    std::vector<std::wstring> names;
    HRESULT result;
    std::wstring text;
  };
  const Case cases[] = {
      {{L"b", L"a"}, S_OK, L"a\nb\n"},
      {{L""}, S_OK, L"\n"},
      {{L"b", L"B", L"a", L""}, S_OK, L"\nB\na\nb\n"},
      {{}, S_FALSE, L"<null>"},
  };
  const CLSID* classes[] = {&kClassA, &kClassB, &kClassC};
  int i = 0;
  for (const Case& c : cases) {
    // Each case needs a class without earlier entries, since the table is shared by the loop. With
    // three base classes, case 3 returns to kClassA, but adding 3 to Data1 makes it a different
    // class from the one used in case 0.
    CLSID cls = *classes[i % 3];
    cls.Data1 += static_cast<unsigned long>(i);
    ++i;
    for (const std::wstring& n : c.names) {
      Bstr b(n.c_str());
      IUnknown* p = Get(cls, b);
      if (p) p->Release();
    }
    EXPECT_EQ(c.text, Names(cls, c.result)) << "case " << i;
  }
}

TEST_F(TableTest, ObjectArrayHoldsEachObjectOnceInNameOrderAndAnswersSFalse) {
  IUnknown* objs[3] = {};
  // Stored out of order on purpose: sorted by name the objects are objs[1], objs[2], objs[0],
  // which differs from the order of storing.
  const wchar_t* names[] = {L"c", L"a", L"b"};
  for (int i = 0; i < 3; ++i) {
    objs[i] = oxtest::NewThing();
    Bstr n(names[i]);
    ASSERT_EQ(S_OK, table_->OxSetInstance(Cls(kClassA), n, objs[i]));
  }
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(S_FALSE, table_->OxGetAllInstances(Cls(kClassA), &array));
  ASSERT_NE(nullptr, array);
  EXPECT_EQ(1u, SafeArrayGetDim(array));
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(S_OK, SafeArrayGetVartype(array, &vt));
  EXPECT_EQ(VT_UNKNOWN, vt);
  // Start values that match neither expected bound, 0 and 2, so a call that fails is noticed.
  LONG lb = -1, ub = -1;
  SafeArrayGetLBound(array, 1, &lb);
  SafeArrayGetUBound(array, 1, &ub);
  EXPECT_EQ(0, lb);
  EXPECT_EQ(2, ub);
  IUnknown** data = nullptr;
  ASSERT_EQ(S_OK, SafeArrayAccessData(array, reinterpret_cast<void**>(&data)));
  EXPECT_EQ(objs[1], data[0]);  // "a"
  EXPECT_EQ(objs[2], data[1]);  // "b"
  EXPECT_EQ(objs[0], data[2]);  // "c"
  // Must come before SafeArrayDestroy, which refuses an array that is still locked.
  SafeArrayUnaccessData(array);
  for (IUnknown* o : objs) EXPECT_EQ(3u, oxtest::RefCount(o));  // caller, table, array
  // Destroying an array of VT_UNKNOWN releases its elements, so each count falls from 3 to 2: the
  // caller's and the table's.
  SafeArrayDestroy(array);
  for (IUnknown* o : objs) {
    EXPECT_EQ(2u, oxtest::RefCount(o));
    o->Release();
  }
}

TEST_F(TableTest, ObjectArrayOfAClassWithoutNamesIsEmptyAndSFalse) {
  // The first pass uses a class that the table has not seen, the second one whose last name was
  // dropped. Both must look the same to the caller.
  for (bool touched : {false, true}) {
    if (touched) {  // a class whose only name was dropped again
      Bstr n(L"gone");
      IUnknown* p = Get(kClassB, n);
      p->Release();
      table_->OxDropInstance(Cls(kClassB), n);
    }
    SAFEARRAY* array = nullptr;
    ASSERT_EQ(S_FALSE, table_->OxGetAllInstances(Cls(touched ? kClassB : kClassA), &array));
    ASSERT_NE(nullptr, array);
    // ub starts at 0 because the expected value is -1. An empty vector has the bounds 0 and -1,
    // which gives -1 - 0 + 1 = 0 elements.
    LONG lb = -1, ub = 0;
    SafeArrayGetLBound(array, 1, &lb);
    SafeArrayGetUBound(array, 1, &ub);
    EXPECT_EQ(0, lb);
    EXPECT_EQ(-1, ub);
    SafeArrayDestroy(array);
  }
}

TEST_F(TableTest, ArgumentChecks) {
  Bstr name(L"n");
  IUnknown* obj = oxtest::NewThing();
  void* pv = nullptr;
  VARIANT_BOOL vb = 0;
  // The list methods want an empty slot on entry. A filled one is refused and must keep its value,
  // which the pointer comparisons after the loop check.
  BSTR filled = SysAllocString(L"keep");
  BSTR text = filled;
  SAFEARRAY* filledArray = SafeArrayCreateVector(VT_UNKNOWN, 0, 0);
  SAFEARRAY* array = filledArray;
  // One call, with the result it gave and the one it should give.
  struct Case {
    const char* what;
    HRESULT got;
    HRESULT want;
  };
  // The calls run while this array is being initialised, from top to bottom, before the first
  // comparison. The entry for dropping an absent name relies on that: none of the calls above it
  // may have stored the name.
  const Case cases[] = {
      {"get null out", table_->OxGetInstance(Cls(kClassA), name, Iid(IID_IUnknown), nullptr), E_POINTER},
      {"get null clsid", table_->OxGetInstance(nullptr, name, Iid(IID_IUnknown), &pv), E_INVALIDARG},
      {"get null iid", table_->OxGetInstance(Cls(kClassA), name, nullptr, &pv), E_INVALIDARG},
      {"set null object", table_->OxSetInstance(Cls(kClassA), name, nullptr), E_POINTER},
      {"set null clsid", table_->OxSetInstance(nullptr, name, obj), E_INVALIDARG},
      {"has null out", table_->OxHasInstance(Cls(kClassA), name, nullptr), E_POINTER},
      {"has null clsid", table_->OxHasInstance(nullptr, name, &vb), E_INVALIDARG},
      {"names null out", table_->OxGetAllInstanceNames(Cls(kClassA), nullptr), E_POINTER},
      {"names filled slot", table_->OxGetAllInstanceNames(Cls(kClassA), &text), E_INVALIDARG},
      {"objects null out", table_->OxGetAllInstances(Cls(kClassA), nullptr), E_POINTER},
      {"objects filled slot", table_->OxGetAllInstances(Cls(kClassA), &array), E_INVALIDARG},
      {"drop null clsid", table_->OxDropInstance(nullptr, name), E_INVALIDARG},
      {"drop absent name", table_->OxDropInstance(Cls(kClassA), name), S_OK},
      {"drop unnamed class", table_->OxDropInstance(Cls(kClassC), nullptr), S_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.what;
  EXPECT_EQ(filled, text);
  EXPECT_EQ(filledArray, array);
  EXPECT_EQ(nullptr, pv);
  // The refused calls had no side effects: nothing was created and the name is still free.
  EXPECT_EQ(0, creator_.Count(kClassA));
  EXPECT_EQ(VARIANT_FALSE, Has(kClassA, name));
  SysFreeString(filled);
  SafeArrayDestroy(filledArray);
  obj->Release();
}

TEST_F(TableTest, DropReleasesTheTablesReference) {
  Bstr name(L"d");
  int live = oxtest::g_liveThings;
  IUnknown* p = Get(kClassA, name);
  p->Release();
  // The test has released its reference, so the one additional object is kept alive by the table.
  EXPECT_EQ(live + 1, oxtest::g_liveThings.load());
  EXPECT_EQ(S_OK, table_->OxDropInstance(Cls(kClassA), name));
  // The drop gives up the last reference, and the object is destroyed before the call returns.
  EXPECT_EQ(live, oxtest::g_liveThings.load());
  EXPECT_EQ(VARIANT_FALSE, Has(kClassA, name));
  // The next get creates anew.
  p = Get(kClassA, name);
  // The table did not remember the dropped object, so the creator had to run a second time.
  EXPECT_EQ(2, creator_.Count(kClassA));
  p->Release();
}

// Two objects exist, one of them still held by the test. Destroying the table takes the count from
// live + 2 to live + 1 and leaves kept with a single reference.
TEST_F(TableTest, DestroyingTheTableReleasesEveryObjectItAloneHolds) {
  int live = oxtest::g_liveThings;
  Bstr n1(L"1"), n2(L"2");
  IUnknown* kept = Get(kClassA, n1);
  IUnknown* p = Get(kClassB, n2);
  p->Release();
  EXPECT_EQ(live + 2, oxtest::g_liveThings.load());
  table_.reset();
  EXPECT_EQ(live + 1, oxtest::g_liveThings.load());  // the one still held survives
  EXPECT_EQ(1u, oxtest::RefCount(kept));
  kept->Release();
}

// Calls back into the table from inside a creation and from final releases.
TEST_F(TableTest, CreationMayCallBackIntoTheTableOnItsThread) {
  Bstr name(L"outer");
  IUnknown* setDuringCreation = oxtest::NewThing();
  // Each start value is the opposite of the expected result, so the test also fails if the hook
  // does not run.
  HRESULT innerOther = E_FAIL, innerSame = S_OK, innerSet = E_FAIL;
  IUnknown* other = nullptr;
  bool once = false;
  creator_.during = [&](const CLSID& c) {
    // Lets the hook act on the first creation of class A alone. The nested creation of class B
    // enters the hook again and returns here at once.
    if (!IsEqualCLSID(c, kClassA) || once) return;
    once = true;
    innerOther = table_->OxGetInstance(Cls(kClassB), name, Iid(IID_IUnknown), reinterpret_cast<void**>(&other));
    void* same = nullptr;
    innerSame = table_->OxGetInstance(Cls(kClassA), name, Iid(IID_IUnknown), &same);
    // The name is still free while its object is being created, so this set succeeds and takes it.
    innerSet = table_->OxSetInstance(Cls(kClassA), name, setDuringCreation);
  };
  // Taken after setDuringCreation exists, so that object is not counted as new below.
  int live = oxtest::g_liveThings;
  IUnknown* got = Get(kClassA, name);
  EXPECT_EQ(S_OK, innerOther);
  EXPECT_NE(nullptr, other);
  // Asking for the very instance being created would recurse without end.
  EXPECT_EQ(CInstanceMapping::kRecursiveCreation, innerSame);
  EXPECT_EQ(S_OK, innerSet);
  // The object stored first keeps the name; the creation's object is let go.
  EXPECT_EQ(setDuringCreation, got);
  EXPECT_EQ(live + 1, oxtest::g_liveThings.load());  // only the object of class B is new
  // The inner request for the same instance was refused before it reached the creator, so only the
  // outer creation is counted.
  EXPECT_EQ(1, creator_.Count(kClassA));
  got->Release();
  other->Release();
  setDuringCreation->Release();
}

TEST_F(TableTest, FinalReleaseMayCallBackIntoTheTable) {
  Bstr name(L"r"), other(L"other");
  // The object's destructor drops another instance and stores a new one.
  IUnknown* victim = oxtest::NewThing();
  ASSERT_EQ(S_OK, table_->OxSetInstance(Cls(kClassB), other, victim));
  victim->Release();
  IUnknown* replacement = oxtest::NewThing();
  // The hook runs in the object's destructor, on the thread that gives up the last reference, and
  // captures the names and replacement by reference. These must stay alive until the drop below.
  IUnknown* obj = oxtest::NewThing([&] {
    table_->OxDropInstance(Cls(kClassB), other);
    table_->OxSetInstance(Cls(kClassA), other, replacement);
    VARIANT_BOOL r = 0;
    table_->OxHasInstance(Cls(kClassA), name, &r);
  });
  ASSERT_EQ(S_OK, table_->OxSetInstance(Cls(kClassA), name, obj));
  obj->Release();
  // The table holds the last reference, so the hook runs inside this call and drops, stores and
  // queries on the same table. A table that released objects while holding a non-recursive lock
  // would hang here.
  EXPECT_EQ(S_OK, table_->OxDropInstance(Cls(kClassA), name));
  EXPECT_EQ(VARIANT_FALSE, Has(kClassB, other));
  // What the hook stored during the outer drop must survive it.
  EXPECT_EQ(VARIANT_TRUE, Has(kClassA, other));
  replacement->Release();
}

// An object destroyed along with the table may still call it. Such calls must not crash, and an
// object stored that late must not be leaked.
TEST_F(TableTest, DestructionSurvivesReleasesThatCallBackIntoTheTable) {
  Bstr name(L"t");
  IUnknown* late = oxtest::NewThing();
  IUnknown* obj = oxtest::NewThing([&] {
    // Stores and queries during teardown; whatever is stored goes too.
    table_->OxSetInstance(Cls(kClassC), nullptr, late);
    IUnknown* p = nullptr;
    table_->OxGetInstance(Cls(kClassC), nullptr, Iid(IID_IUnknown), reinterpret_cast<void**>(&p));
    // The get may be refused during teardown, so p can be null.
    if (p) p->Release();
  });
  ASSERT_EQ(S_OK, table_->OxSetInstance(Cls(kClassA), name, obj));
  // Leaves the table as sole holder, so the hook runs from within the table's destructor.
  obj->Release();
  CInstanceMapping* raw = table_.get();
  // table_.reset() would set the pointer to null before deleting, and the hook's calls through
  // table_ would then dereference null.
  delete raw;  // table_ still points at it while the destructor runs
  // Forgets the pointer without a second delete. Without this line the reset in TearDown would
  // destroy the table again.
  table_.release();
  EXPECT_EQ(1u, oxtest::RefCount(late));  // the table let go of it
  late->Release();
}

}  // namespace
