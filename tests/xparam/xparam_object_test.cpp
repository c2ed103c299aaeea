// The XParam COM object and its enumerator, reached the way components
// reach them: OxCore.dll's core creates them after Init bound xparam.dll.
#include <windows.h>
#include <oleauto.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <xparam/xparam.h>

#include "OxCoreLib.h"
#include "ProcessResources.h"
#include "XParamTestSupport.h"
#include "comkit/Variant.h"

namespace {

using xpotest::Bstr;

class XParamObjectTest : public xpotest::XParamSuite {
 protected:
  // Each test starts with its own fresh, empty object, and TearDown gives back that one reference,
  // so a test must not release x_ itself.
  void SetUp() override { x_ = Make(); }
  void TearDown() override {
    if (x_) x_->Release();
  }

  IXParam* x_ = nullptr;
};

// Each case runs the same sequence on a new object: put by name, read, put again, then put and
// read on the node itself.
TEST_F(XParamObjectTest, TypedPropertiesRoundTripAndOverwriteTheFirstNamesake) {
  struct Case {
    const char* kind;
    std::function<HRESULT(IXParam*, BSTR)> put;
    // The HRESULT and the value are checked together inside the lambda, so each case can declare
    // an out variable of its own type and the table needs just one signature.
    std::function<bool(IXParam*, BSTR)> getMatches;
  };
  // Byte and Date are read back through get_UChar and get_Double, so a change to how those two are
  // stored must keep the other getter working. Bool is put as 1 and must come back as
  // VARIANT_TRUE, which is -1: a nonzero value is normalised rather than kept bit for bit.
  const Case cases[] = {
      {"Char", [](IXParam* x, BSTR n) { return x->put_Char(n, -5); },
       [](IXParam* x, BSTR n) { signed char v = 0; return x->get_Char(n, &v) == S_OK && v == -5; }},
      {"UChar", [](IXParam* x, BSTR n) { return x->put_UChar(n, 250); },
       [](IXParam* x, BSTR n) { unsigned char v = 0; return x->get_UChar(n, &v) == S_OK && v == 250; }},
      {"Short", [](IXParam* x, BSTR n) { return x->put_Short(n, -30000); },
       [](IXParam* x, BSTR n) { short v = 0; return x->get_Short(n, &v) == S_OK && v == -30000; }},
      {"UShort", [](IXParam* x, BSTR n) { return x->put_UShort(n, 65000); },
       [](IXParam* x, BSTR n) { unsigned short v = 0; return x->get_UShort(n, &v) == S_OK && v == 65000; }},
      {"Long", [](IXParam* x, BSTR n) { return x->put_Long(n, -2000000000L); },
       [](IXParam* x, BSTR n) { LONG v = 0; return x->get_Long(n, &v) == S_OK && v == -2000000000L; }},
      {"ULong", [](IXParam* x, BSTR n) { return x->put_ULong(n, 4000000000UL); },
       [](IXParam* x, BSTR n) { ULONG v = 0; return x->get_ULong(n, &v) == S_OK && v == 4000000000UL; }},
      {"LongLong", [](IXParam* x, BSTR n) { return x->put_LongLong(n, -(1LL << 60)); },
       [](IXParam* x, BSTR n) { LONGLONG v = 0; return x->get_LongLong(n, &v) == S_OK && v == -(1LL << 60); }},
      {"ULongLong", [](IXParam* x, BSTR n) { return x->put_ULongLong(n, ~0ULL); },
       [](IXParam* x, BSTR n) { ULONGLONG v = 0; return x->get_ULongLong(n, &v) == S_OK && v == ~0ULL; }},
      {"Int", [](IXParam* x, BSTR n) { return x->put_Int(n, -7); },
       [](IXParam* x, BSTR n) { int v = 0; return x->get_Int(n, &v) == S_OK && v == -7; }},
      {"UInt", [](IXParam* x, BSTR n) { return x->put_UInt(n, 7u); },
       [](IXParam* x, BSTR n) { unsigned v = 0; return x->get_UInt(n, &v) == S_OK && v == 7u; }},
      {"Byte", [](IXParam* x, BSTR n) { return x->put_Byte(n, 0x80); },
       [](IXParam* x, BSTR n) { unsigned char v = 0; return x->get_UChar(n, &v) == S_OK && v == 0x80; }},
      {"Float", [](IXParam* x, BSTR n) { return x->put_Float(n, 1.5f); },
       [](IXParam* x, BSTR n) { float v = 0; return x->get_Float(n, &v) == S_OK && v == 1.5f; }},
      {"Double", [](IXParam* x, BSTR n) { return x->put_Double(n, 0.1); },
       [](IXParam* x, BSTR n) { double v = 0; return x->get_Double(n, &v) == S_OK && v == 0.1; }},
      {"Date", [](IXParam* x, BSTR n) { return x->put_Date(n, 45000.25); },
       [](IXParam* x, BSTR n) { double v = 0; return x->get_Double(n, &v) == S_OK && v == 45000.25; }},
      {"Bool", [](IXParam* x, BSTR n) { return x->put_Bool(n, 1); },
       [](IXParam* x, BSTR n) { VARIANT_BOOL v = 0; return x->get_Bool(n, &v) == S_OK && v == VARIANT_TRUE; }},
      {"Pvoid", [](IXParam* x, BSTR n) { return x->put_Pvoid(n, reinterpret_cast<void*>(0x1234)); },
       [](IXParam* x, BSTR n) { void* v = nullptr; return x->get_Pvoid(n, &v) == S_OK && v == reinterpret_cast<void*>(0x1234); }},
  };
  Bstr name(L"item");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    IXParam* x = Make();
    ASSERT_EQ(S_OK, c.put(x, name));
    EXPECT_TRUE(c.getMatches(x, name));
    ASSERT_EQ(S_OK, c.put(x, name));
    EXPECT_EQ(1, Count(x)) << "a second put must overwrite, not add";
    // The empty name addresses the node itself.
    ASSERT_EQ(S_OK, c.put(x, nullptr));
    // The node's own value and its children are separate: after the put with a null name the value
    // reads back, while the child count stays at the 1 left by the named puts.
    EXPECT_TRUE(c.getMatches(x, nullptr));
    EXPECT_EQ(1, Count(x));
    x->Release();
  }
}

// A get must be free of side effects and must tell three failures apart: no such child, no place
// for the answer, and a value that does not convert.
TEST_F(XParamObjectTest, GetsNeverCreateAndReportMismatches) {
  Bstr missing(L"missing"), text(L"text"), value(L"abc");
  LONG v = 0;
  EXPECT_EQ(E_FAIL, x_->get_Long(missing, &v));
  EXPECT_EQ(0, Count(x_));
  // The name is missing here as well, yet the answer is E_POINTER and not E_FAIL, so the out
  // pointer is checked before the lookup.
  EXPECT_EQ(E_POINTER, x_->get_Long(missing, nullptr));
  ASSERT_EQ(S_OK, x_->put_Bstr(text, value));
  // Text converts to a number when it reads as one: "abc" is a type mismatch, whereas "42" below
  // gives 42.
  EXPECT_EQ(static_cast<HRESULT>(DISP_E_TYPEMISMATCH), x_->get_Long(text, &v));
  Bstr number(L"42");
  ASSERT_EQ(S_OK, x_->put_Bstr(text, number));
  EXPECT_EQ(S_OK, x_->get_Long(text, &v));
  EXPECT_EQ(42, v);
}

TEST_F(XParamObjectTest, BstrKeepsEmbeddedNulsAndNullStoresEmpty) {
  Bstr name(L"s");
  const wchar_t raw[] = {L'a', 0, L'b'};
  // The explicit length 3 is what carries the characters after the NUL; a length found by scanning
  // would stop at 1.
  Bstr withNul(raw, 3);
  ASSERT_EQ(S_OK, x_->put_Bstr(name, withNul));
  Bstr out;
  ASSERT_EQ(S_OK, x_->get_Bstr(name, out.Receive()));
  EXPECT_EQ(std::wstring(raw, 3), out.Str());
  // A null BSTR is a legal value and replaces the old text with an empty string; it neither fails
  // nor removes the child.
  ASSERT_EQ(S_OK, x_->put_Bstr(name, nullptr));
  ASSERT_EQ(S_OK, x_->get_Bstr(name, out.Receive()));
  EXPECT_EQ(0u, SysStringLen(out));
  // The typed properties count the name's full length, NULs included.
  const wchar_t rawName[] = {L'k', 0, L'x'};
  Bstr longName(rawName, 3), shortName(L"k");
  ASSERT_EQ(S_OK, x_->put_Long(longName, 1));
  LONG v = 0;
  // The child was stored under the three characters k, NUL, x, so a lookup with the one character
  // k must not find it.
  EXPECT_EQ(E_FAIL, x_->get_Long(shortName, &v));
}

// cbSize works in both directions: on entry it is the room in the caller's buffer, on return the
// number of bytes copied, or the stored size for a query.
TEST_F(XParamObjectTest, BlobAnswersSizeQueriesAndPartialCopies) {
  Bstr name(L"b");
  unsigned char data[] = {1, 2, 3, 4, 5};
  XBLOB in{5, data};
  ASSERT_EQ(S_OK, x_->put_Blob(name, in));
  // Size 0 with a null buffer is the size query: nothing is copied and cbSize comes back as 5.
  XBLOB query{0, nullptr};
  ASSERT_EQ(S_OK, x_->get_Blob(name, &query));
  EXPECT_EQ(5u, query.cbSize);
  unsigned char buf[3] = {};
  // A buffer that is too small still gets S_OK. With room for 3 of the 5 bytes, the first three
  // are copied and cbSize stays 3, so a caller who needs the whole blob has to ask for the size
  // first.
  XBLOB part{3, buf};
  ASSERT_EQ(S_OK, x_->get_Blob(name, &part));
  EXPECT_EQ(3u, part.cbSize);
  EXPECT_EQ(3, buf[2]);
  unsigned char big[8] = {};
  // With more room than needed, cbSize shrinks from 8 to the 5 bytes really stored.
  XBLOB whole{8, big};
  ASSERT_EQ(S_OK, x_->get_Blob(name, &whole));
  EXPECT_EQ(5u, whole.cbSize);
  EXPECT_EQ(5, big[4]);
  // A null buffer is accepted with size 0 alone; a claimed size of 4 without memory behind it is
  // an invalid argument.
  XBLOB noBuffer{4, nullptr};
  EXPECT_EQ(E_INVALIDARG, x_->get_Blob(name, &noBuffer));
  EXPECT_EQ(E_POINTER, x_->get_Blob(name, nullptr));
  Bstr other(L"other");
  // The same rule holds for a put, and it is checked before the child is made, which is why the
  // count below is still 1.
  EXPECT_EQ(E_INVALIDARG, x_->put_Blob(other, XBLOB{4, nullptr}));
  EXPECT_EQ(1, Count(x_)) << "a refused blob creates nothing";
  LONG v = 0;
  // A blob has no numeric reading, so asking for a long is a type mismatch.
  EXPECT_EQ(static_cast<HRESULT>(DISP_E_TYPEMISMATCH), x_->get_Long(name, &v));
}

// Each case is put under the same name, so every put also replaces a value of a different type
// from the case before.
TEST_F(XParamObjectTest, ValueRoundTripsEveryAcceptedType) {
  struct Case {
    const char* name;
    std::function<void(VARIANT*)> fill;
    // The type read back can differ from the type put, because a node keeps fewer kinds than
    // VARIANT has: VT_ERROR returns as VT_I4, VT_CY as VT_I8 and VT_DATE as VT_R8, with the same
    // number inside.
    VARTYPE readBack;
    std::function<bool(const VARIANT&)> check;
  };
  // Static storage lets the lambdas use the array without capturing it. It also gives the BYREF
  // case a fixed address to compare, since there the pointer itself is stored and not what it
  // points to.
  static unsigned char bytes[] = {9, 8, 7};
  const Case cases[] = {
      {"EMPTY", [](VARIANT*) {}, VT_EMPTY, [](const VARIANT&) { return true; }},
      {"I1", [](VARIANT* v) { v->vt = VT_I1; v->cVal = -3; }, VT_I1, [](const VARIANT& v) { return v.cVal == -3; }},
      {"UI1", [](VARIANT* v) { v->vt = VT_UI1; v->bVal = 200; }, VT_UI1, [](const VARIANT& v) { return v.bVal == 200; }},
      {"I2", [](VARIANT* v) { v->vt = VT_I2; v->iVal = -300; }, VT_I2, [](const VARIANT& v) { return v.iVal == -300; }},
      {"UI2", [](VARIANT* v) { v->vt = VT_UI2; v->uiVal = 60000; }, VT_UI2, [](const VARIANT& v) { return v.uiVal == 60000; }},
      {"I4", [](VARIANT* v) { v->vt = VT_I4; v->lVal = -70000; }, VT_I4, [](const VARIANT& v) { return v.lVal == -70000; }},
      {"ERROR", [](VARIANT* v) { v->vt = VT_ERROR; v->scode = E_FAIL; }, VT_I4, [](const VARIANT& v) { return v.lVal == E_FAIL; }},
      {"UI4", [](VARIANT* v) { v->vt = VT_UI4; v->ulVal = 3000000000u; }, VT_UI4, [](const VARIANT& v) { return v.ulVal == 3000000000u; }},
      {"I8", [](VARIANT* v) { v->vt = VT_I8; v->llVal = -(1LL << 40); }, VT_I8, [](const VARIANT& v) { return v.llVal == -(1LL << 40); }},
      {"CY", [](VARIANT* v) { v->vt = VT_CY; v->cyVal.int64 = 12345; }, VT_I8, [](const VARIANT& v) { return v.llVal == 12345; }},
      {"UI8", [](VARIANT* v) { v->vt = VT_UI8; v->ullVal = 1ULL << 63; }, VT_UI8, [](const VARIANT& v) { return v.ullVal == 1ULL << 63; }},
      {"INT", [](VARIANT* v) { v->vt = VT_INT; v->intVal = -9; }, VT_INT, [](const VARIANT& v) { return v.intVal == -9; }},
      {"UINT", [](VARIANT* v) { v->vt = VT_UINT; v->uintVal = 9; }, VT_UINT, [](const VARIANT& v) { return v.uintVal == 9u; }},
      {"R4", [](VARIANT* v) { v->vt = VT_R4; v->fltVal = 2.5f; }, VT_R4, [](const VARIANT& v) { return v.fltVal == 2.5f; }},
      {"R8", [](VARIANT* v) { v->vt = VT_R8; v->dblVal = 1e300; }, VT_R8, [](const VARIANT& v) { return v.dblVal == 1e300; }},
      {"DATE", [](VARIANT* v) { v->vt = VT_DATE; v->date = 40000.5; }, VT_R8, [](const VARIANT& v) { return v.dblVal == 40000.5; }},
      {"BOOL", [](VARIANT* v) { v->vt = VT_BOOL; v->boolVal = 1; }, VT_BOOL, [](const VARIANT& v) { return v.boolVal == VARIANT_TRUE; }},
      {"BSTR", [](VARIANT* v) { v->vt = VT_BSTR; v->bstrVal = SysAllocString(L"hi"); }, VT_BSTR,
       [](const VARIANT& v) { return std::wstring(v.bstrVal) == L"hi"; }},
      {"BYREF", [](VARIANT* v) { v->vt = VT_BYREF; v->byref = bytes; }, VT_BYREF, [](const VARIANT& v) { return v.byref == bytes; }},
      {"UI1 array", [](VARIANT* v) {
         SAFEARRAYBOUND bound{3, 5};  // the lower bound is ignored
         // Three elements, numbered 5 to 7.
         v->parray = SafeArrayCreate(VT_UI1, 1, &bound);
         void* d = nullptr;
         SafeArrayAccessData(v->parray, &d);
         memcpy(d, bytes, 3);
         SafeArrayUnaccessData(v->parray);
         v->vt = VT_ARRAY | VT_UI1;
       }, VT_ARRAY | VT_UI1, [](const VARIANT& v) {
         // The array that comes back is one-dimensional and counts from 0, so the original 5 is
         // lost while the three bytes are kept.
         LONG lower = -1;
         SafeArrayGetLBound(v.parray, 1, &lower);
         return lower == 0 && v.parray->rgsabound[0].cElements == 3 && memcmp(v.parray->pvData, bytes, 3) == 0;
       }},
  };
  Bstr name(L"v");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT in;
    VariantInit(&in);
    c.fill(&in);
    ASSERT_EQ(S_OK, x_->put_Value(name, &in));
    // The source is freed before the value is read back, so the check on the string and the byte
    // array depends on the node having taken its own copy.
    VariantClear(&in);
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(S_OK, x_->get_Value(name, &out));
    EXPECT_EQ(c.readBack, out.vt);
    EXPECT_TRUE(c.check(out));
    VariantClear(&out);
  }
  // Twenty puts of changing type under one name still leave a single child.
  EXPECT_EQ(1, Count(x_));
}

// The type check must come before the child is created; otherwise a refused put would leave an
// empty child named "refused" behind.
TEST_F(XParamObjectTest, ValueRefusesOtherTypesBeforeCreatingAnything) {
  LONG i4 = 1;
  VARIANT inner;
  VariantInit(&inner);
  // Each bound is two elements counted from 0, so this array is 2 by 2 and fails on its dimensions
  // even though its element type is accepted.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  SAFEARRAY* twoDims = SafeArrayCreate(VT_UI1, 2, bounds);
  SAFEARRAYBOUND one{2, 0};
  SAFEARRAY* longs = SafeArrayCreate(VT_I4, 1, &one);
  struct Case {
    const char* name;
    VARTYPE vt;
    void* data;
  };
  const Case cases[] = {
      {"NULL", VT_NULL, nullptr},           {"DECIMAL", VT_DECIMAL, nullptr},
      {"RECORD", VT_RECORD, nullptr},       {"VARIANT byref", VT_VARIANT | VT_BYREF, &inner},
      {"I4 byref", VT_I4 | VT_BYREF, &i4},  {"I4 array", VT_ARRAY | VT_I4, longs},
      {"UI1 array 2D", VT_ARRAY | VT_UI1, twoDims},
  };
  Bstr name(L"refused");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT v;
    VariantInit(&v);
    v.vt = c.vt;
    // byref shares its storage with the other pointer members of the VARIANT, parray among them,
    // so one assignment serves both the by-reference and the array cases.
    v.byref = c.data;
    EXPECT_EQ(static_cast<HRESULT>(DISP_E_TYPEMISMATCH), x_->put_Value(name, &v));
    EXPECT_EQ(0, Count(x_));
  }
  // The variants above merely borrowed these arrays and were not cleared, so each array is
  // destroyed once, here.
  SafeArrayDestroy(twoDims);
  SafeArrayDestroy(longs);

  VARIANT filled;
  VariantInit(&filled);
  // The out VARIANT has to be empty on entry. A filled one is refused, because overwriting it
  // could lose a string or object that it owns.
  filled.vt = VT_I4;
  EXPECT_EQ(E_INVALIDARG, x_->get_Value(nullptr, &filled));
  EXPECT_EQ(E_POINTER, x_->get_Value(nullptr, nullptr));
  EXPECT_EQ(E_POINTER, x_->put_Value(name, nullptr));
}

// Builds children named by the letters of names ("aba": a, b, a).
void AddChildren(IXParam* x, const wchar_t* names) {
  // Each child's value is its position in names, so "aba" gives a=0, b=1, a=2 and a test can tell
  // the two namesakes apart.
  for (const wchar_t* p = names; *p; ++p) {
    IXParam* child = nullptr;
    // Clone with VARIANT_FALSE makes a blank, unnamed object, so the helper can create children
    // without access to the fixture.
    ASSERT_EQ(S_OK, x->Clone(VARIANT_FALSE, &child));
    Bstr n(std::wstring(1, *p).c_str());
    child->SetName(n);
    child->put_Long(nullptr, static_cast<LONG>(p - names));
    // A failed ASSERT leaves this helper alone, not the calling test, which carries on with fewer
    // children.
    ASSERT_EQ(S_OK, x->PushBackChild(child));
    // The tree keeps the linked node, so the handle can go.
    child->Release();
  }
}

// Running off either end is a normal outcome: S_FALSE with the out pointer left null, as opposed
// to a failure code.
TEST_F(XParamObjectTest, NavigationHandsOutNewHandlesAndStopsAtTheEnds) {
  AddChildren(x_, L"aba");
  IXParam* first = nullptr;
  ASSERT_EQ(S_OK, x_->GetFirstChild(&first));
  EXPECT_EQ(L"a", Name(first));
  IXParam* prev = nullptr;
  EXPECT_EQ(S_FALSE, first->GetPrevSibling(&prev));
  EXPECT_EQ(nullptr, prev);
  IXParam* namesake = nullptr;
  // Namesake steps skip children with other names: from the first a (0) the next one is the a at
  // position 2, past b.
  ASSERT_EQ(S_OK, first->GetNextNamesake(&namesake));
  LONG v = -1;
  namesake->get_Long(nullptr, &v);
  EXPECT_EQ(2, v);
  IXParam* next = nullptr;
  EXPECT_EQ(S_FALSE, namesake->GetNextSibling(&next));
  EXPECT_EQ(nullptr, next);
  IXParam* parent = nullptr;
  // The parent is reached through a new handle to the same node as x_, hence its three children.
  ASSERT_EQ(S_OK, namesake->GetParent(&parent));
  EXPECT_EQ(3, Count(parent));
  // A handle-returning call demands a null pointer on entry. filled already holds a reference, and
  // storing over it would leak that reference.
  IXParam* filled = first;
  EXPECT_EQ(E_INVALIDARG, x_->GetFirstChild(&filled));
  EXPECT_EQ(E_POINTER, x_->GetFirstChild(nullptr));
  for (IXParam* p : {first, namesake, parent}) p->Release();

  Bstr a(L"a");
  struct ByName {
    bool fromFirst;
    LONG offset;
    HRESULT hr;
    LONG value;
  };
  // The offset counts namesakes, not children. In "aba", offsets 0 and 1 from the front give
  // values 0 and 2, and from the back 2 and 0. Offset 2 passes the last match and gives S_FALSE;
  // the -1 in that row is not compared, because found stays null.
  for (const ByName& c : {ByName{true, 0, S_OK, 0}, ByName{true, 1, S_OK, 2}, ByName{true, 2, S_FALSE, -1},
                          ByName{false, 0, S_OK, 2}, ByName{false, 1, S_OK, 0}}) {
    IXParam* found = nullptr;
    HRESULT hr = c.fromFirst ? x_->GetFirstChildByName(a, c.offset, &found) : x_->GetLastChildByName(a, c.offset, &found);
    EXPECT_EQ(c.hr, hr) << c.fromFirst << " " << c.offset;
    if (found) {
      LONG got = -1;
      found->get_Long(nullptr, &got);
      EXPECT_EQ(c.value, got);
      found->Release();
    }
  }
}

// Unlinking while walking is easy to get wrong at the edges, so the layouts put the match first,
// in the middle, last, several times, and nowhere.
TEST_F(XParamObjectTest, RemoveDropsEveryNamesakeWhereverItStands) {
  for (const wchar_t* layout : {L"xab", L"axb", L"abx", L"xaxbx", L"abc"}) {
    IXParam* x = Make();
    AddChildren(x, layout);
    Bstr name(L"x");
    // Remove answers S_OK for "abc" as well: having nothing to remove is not an error.
    EXPECT_EQ(S_OK, x->Remove(name));
    LONG expected = 0;
    // Counts the letters that must survive; "xaxbx" gives 2.
    for (const wchar_t* p = layout; *p; ++p) expected += *p != L'x';
    EXPECT_EQ(expected, Count(x)) << layout;
    IXParam* left = nullptr;
    // The count alone could hide the wrong child being removed, so the name must also be gone.
    EXPECT_EQ(S_FALSE, x->GetFirstChildByName(name, 0, &left));
    x->Release();
  }
}

TEST_F(XParamObjectTest, TreeEditsLinkTheArgumentsOwnNodes) {
  IXParam* child = Make();
  Bstr c(L"c");
  child->SetName(c);
  // PushBackChild links the node behind the handle instead of copying it, so child stays usable as
  // a view into x_'s tree.
  ASSERT_EQ(S_OK, x_->PushBackChild(child));
  Bstr k(L"k");
  child->put_Long(k, 5);  // changes through the handle show in the tree
  IXParam* found = nullptr;
  ASSERT_EQ(S_OK, x_->GetFirstChildByName(c, 0, &found));
  LONG v = 0;
  EXPECT_EQ(S_OK, found->get_Long(k, &v));
  EXPECT_EQ(5, v);
  found->Release();

  IXParam* front = Make();
  // The first argument is the existing child, the second the new one. front has no name, so an
  // empty name on the first child proves that it went before c.
  ASSERT_EQ(S_OK, x_->InsertBefore(child, front));
  IXParam* first = nullptr;
  ASSERT_EQ(S_OK, x_->GetFirstChild(&first));
  EXPECT_EQ(L"", Name(first));
  first->Release();
  // Null is refused in either position of the insert calls, before the tree is touched.
  EXPECT_EQ(E_POINTER, x_->InsertBefore(nullptr, front));
  EXPECT_EQ(E_POINTER, x_->InsertAfter(child, nullptr));
  EXPECT_EQ(E_POINTER, x_->PushBackChild(nullptr));
  EXPECT_EQ(E_POINTER, x_->DropChild(nullptr));
  ASSERT_EQ(S_OK, x_->DropChild(front));
  EXPECT_EQ(1, Count(x_));
  // A node cannot become its own child.
  EXPECT_EQ(E_FAIL, child->PushBackChild(x_));
  // DropSelf is called on the child but changes the parent, whose count falls to 0. The child's
  // handle remains valid and is still released below.
  ASSERT_EQ(S_OK, child->DropSelf());
  EXPECT_EQ(0, Count(x_));
  front->Release();
  child->Release();
}

// Clone's flag chooses between a full copy and a blank object; Exchange trades the trees behind
// two handles while both handles stay valid.
TEST_F(XParamObjectTest, CloneCopiesOrStartsEmptyAndExchangeSwapsTrees) {
  AddChildren(x_, L"ab");
  IXParam* copy = nullptr;
  ASSERT_EQ(S_OK, x_->Clone(VARIANT_TRUE, &copy));
  EXPECT_EQ(2, Count(copy));
  // Clearing the copy must not reach the original, which shows that the children were copied and
  // not shared.
  copy->Clear();
  EXPECT_EQ(2, Count(x_)) << "a copy is independent";
  IXParam* empty = nullptr;
  ASSERT_EQ(S_OK, x_->Clone(VARIANT_FALSE, &empty));
  EXPECT_EQ(0, Count(empty));
  EXPECT_EQ(L"", Name(empty));
  // empty already holds an object, and a filled out pointer is refused, as in the navigation
  // calls.
  EXPECT_EQ(E_INVALIDARG, x_->Clone(VARIANT_TRUE, &empty));

  AddChildren(empty, L"xyz");
  // The counts cross over: x_ goes from 2 to 3 children and empty from 3 to 2.
  ASSERT_EQ(S_OK, x_->Exchange(empty));
  EXPECT_EQ(3, Count(x_));
  EXPECT_EQ(2, Count(empty));
  EXPECT_EQ(E_POINTER, x_->Exchange(nullptr));
  copy->Release();
  empty->Release();
}

TEST_F(XParamObjectTest, XmlRoundTripKeepsEveryKindAndAnUnnamedNodeStaysUnnamed) {
  // The text contains a less-than sign, an ampersand and quotes, each of which must be escaped on
  // writing and restored on reading.
  Bstr c(L"c"), s(L"s"), b(L"b"), d(L"d"), bl(L"bl"), u(L"u"), text(L"x < y & \"z\"");
  x_->put_Char(c, -1);
  x_->put_Bstr(s, text);
  x_->put_Bool(b, VARIANT_TRUE);
  x_->put_Double(d, 0.1);
  unsigned char bytes[] = {0, 255, 10};
  x_->put_Blob(bl, XBLOB{3, bytes});
  x_->put_ULongLong(u, ~0ULL);
  Bstr xml;
  ASSERT_EQ(S_OK, x_->ToXmlString(nullptr, nullptr, xml.Receive()));
  EXPECT_NE(std::wstring::npos, xml.Str().find(L"<xparam")) << xml.Str();
  // The element needs a name in the XML, so xparam is written for the unnamed node, but the node
  // itself must not be renamed by being written.
  EXPECT_EQ(L"", Name(x_));
  Bstr filled(L"x");
  // slot is a second copy of the pointer that filled owns. A non-null BSTR on entry is refused, so
  // filled can still free it once.
  BSTR slot = filled;
  EXPECT_EQ(E_INVALIDARG, x_->ToXmlString(nullptr, nullptr, &slot));

  IXParam* back = Make();
  ASSERT_EQ(S_OK, back->FromXmlString(xml));
  // Reading takes the name from the root element, so a written and reloaded unnamed node is now
  // called xparam.
  EXPECT_EQ(L"xparam", Name(back));
  signed char cv = 0;
  EXPECT_EQ(S_OK, back->get_Char(c, &cv));
  EXPECT_EQ(-1, cv);
  Bstr sv;
  EXPECT_EQ(S_OK, back->get_Bstr(s, sv.Receive()));
  EXPECT_EQ(text.Str(), sv.Str());
  VARIANT_BOOL bv = 0;
  EXPECT_EQ(S_OK, back->get_Bool(b, &bv));
  EXPECT_EQ(VARIANT_TRUE, bv);
  double dv = 0;
  EXPECT_EQ(S_OK, back->get_Double(d, &dv));
  // Exact equality is intended: the text form must carry enough digits to rebuild the same double.
  EXPECT_EQ(0.1, dv);
  unsigned char got[3] = {};
  XBLOB blob{3, got};
  EXPECT_EQ(S_OK, back->get_Blob(bl, &blob));
  EXPECT_EQ(0, memcmp(got, bytes, 3));
  ULONGLONG uv = 0;
  EXPECT_EQ(S_OK, back->get_ULongLong(u, &uv));
  EXPECT_EQ(~0ULL, uv);
  VARIANT typed;
  VariantInit(&typed);
  // A typed getter might convert, so the VARIANT type shows that the kind itself survived the trip
  // through text.
  EXPECT_EQ(S_OK, back->get_Value(u, &typed));
  EXPECT_EQ(VT_UI8, typed.vt);

  // Malformed text keeps the previous tree.
  for (const wchar_t* bad : {L"<a><b></a>", L"", L"<a>", L"not xml"}) {
    Bstr badXml(bad);
    EXPECT_EQ(E_FAIL, back->FromXmlString(badXml)) << bad;
    // The six children are c, s, b, d, bl and u from the good document. Parsing must finish before
    // the old tree is replaced, or a half-read document would show up here.
    EXPECT_EQ(6, Count(back));
  }
  EXPECT_EQ(E_POINTER, back->FromXmlString(nullptr));
  EXPECT_EQ(E_POINTER, back->FromXmlMemory(nullptr, 4));
  unsigned char mem[] = "<r><k>1</k></r>";
  // A length of 0 gets E_POINTER, the same answer as a null buffer.
  EXPECT_EQ(E_POINTER, back->FromXmlMemory(mem, 0));
  // The terminating NUL is not part of the document: the array has 16 bytes, and 15 are passed.
  ASSERT_EQ(S_OK, back->FromXmlMemory(mem, sizeof mem - 1));
  // A successful load replaces the tree rather than adding to it, so six children become one.
  EXPECT_EQ(1, Count(back));
  back->Release();
}

TEST_F(XParamObjectTest, XmlFilesRoundTripAndAFailedWriteIsReported) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // The process id keeps test processes that run at the same time from using the same file.
  std::wstring path = std::wstring(dir) + L"oxtest_xparam_" + std::to_wstring(GetCurrentProcessId()) + L".xml";
  Bstr file(path.c_str()), tab(L"\t"), crlf(L"\r\n"), utf8(L"utf-8"), name(L"n"), bogus(L"ebcdic");
  x_->put_Long(name, 77);
  ASSERT_EQ(S_OK, x_->ToXmlFile(file, tab, crlf, utf8));
  IXParam* back = Make();
  ASSERT_EQ(S_OK, back->FromXmlFile(file));
  LONG v = 0;
  EXPECT_EQ(S_OK, back->get_Long(name, &v));
  EXPECT_EQ(77, v);
  // An encoding name that is not known fails the call instead of falling back to a default.
  EXPECT_EQ(E_FAIL, x_->ToXmlFile(file, tab, crlf, bogus));
  Bstr nowhere(L"Z:\\no\\such\\dir\\file.xml");
  EXPECT_EQ(E_FAIL, x_->ToXmlFile(nowhere, tab, crlf, utf8));
  EXPECT_EQ(E_FAIL, back->FromXmlFile(nowhere));
  // The failed load above left the earlier tree with its one child in place.
  EXPECT_EQ(1, Count(back));
  back->Release();
  DeleteFileW(path.c_str());
}

TEST_F(XParamObjectTest, EnumeratorWalksResetsAndHoldsTheLock) {
  AddChildren(x_, L"aba");
  IXParamEnum* e = nullptr;
  ASSERT_EQ(S_OK, x_->CreateEnum(&e));
  Bstr name;
  // A new enumerator stands before the first child, so there is no current child to name until
  // Next has succeeded.
  EXPECT_EQ(E_FAIL, e->GetName(name.Receive()));
  std::wstring seen;
  VARIANT_BOOL eof = 0;
  // Next reports the end twice, as S_FALSE and as eof set to VARIANT_TRUE; for each child it
  // returns S_OK with eof VARIANT_FALSE.
  while (e->Next(&eof) == S_OK) {
    EXPECT_EQ(VARIANT_FALSE, eof);
    ASSERT_EQ(S_OK, e->GetName(name.Receive()));
    seen += name.Str();
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(S_OK, e->GetValue(&v));
    EXPECT_EQ(VT_I4, v.vt);
    // v still holds the value from the call above, and GetValue wants an empty VARIANT. A number
    // owns no memory, so v needs no clearing.
    EXPECT_EQ(E_INVALIDARG, e->GetValue(&v));
  }
  EXPECT_EQ(L"aba", seen);
  EXPECT_EQ(VARIANT_TRUE, eof);
  // Calling Next again after the end is allowed and gives the same answer.
  EXPECT_EQ(S_FALSE, e->Next(&eof));
  ASSERT_EQ(S_OK, e->GetName(name.Receive()));
  EXPECT_EQ(L"a", name.Str()) << "the cursor stays on the last child";
  // Reset returns to the place before the first child, so GetName fails again until the following
  // Next.
  ASSERT_EQ(S_OK, e->Reset());
  EXPECT_EQ(E_FAIL, e->GetName(name.Receive()));
  ASSERT_EQ(S_OK, e->Next(&eof));
  ASSERT_EQ(S_OK, e->GetName(name.Receive()));
  EXPECT_EQ(L"a", name.Str());

  // Another thread's LockIt waits until the enumerator is released.
  HANDLE locked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A local copy lets the thread capture the pointer itself instead of reaching the member through
  // this.
  IXParam* x = x_;
  std::thread other([x, locked] {
    x->LockIt();
    SetEvent(locked);
    x->UnlockIt();
  });
  // A timeout is the expected result here: the event stays unset for 200 ms because LockIt in the
  // other thread has not returned.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(locked, 200));
  x_->LockIt();  // the owning thread may still take the lock
  x_->UnlockIt();
  // The release must come from this thread, which took the lock by creating the enumerator, and it
  // must come before the join, or both threads would wait for each other.
  e->Release();
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(locked, 10000));
  // The event is set before UnlockIt runs, so the join is needed to let the thread finish with x
  // and with the handle before either goes away.
  other.join();
  CloseHandle(locked);

  IXParam* empty = Make();
  // e still holds the old, released pointer. CreateEnum accepts a non-null out pointer, unlike
  // GetFirstChild and Clone.
  ASSERT_EQ(S_OK, empty->CreateEnum(&e));
  EXPECT_EQ(S_FALSE, e->Next(&eof));
  EXPECT_EQ(VARIANT_TRUE, eof);
  EXPECT_EQ(E_POINTER, e->Next(nullptr));
  e->Release();
  empty->Release();
  EXPECT_EQ(E_POINTER, x_->CreateEnum(nullptr));
}

TEST_F(XParamObjectTest, ClassTableServesBothClasses) {
  IClassFactory* f = nullptr;
  // This goes through the DLL's class-object entry point, the route COM itself takes, and not
  // through the core's own creation call.
  ASSERT_EQ(S_OK, getClass_(CLSID_XParam, IID_IClassFactory, reinterpret_cast<void**>(&f)));
  IXParam* x = nullptr;
  ASSERT_EQ(S_OK, f->CreateInstance(nullptr, IID_IXParam, reinterpret_cast<void**>(&x)));
  EXPECT_EQ(0, Count(x));
  void* p = nullptr;
  // Under COM rules an aggregated object must be asked for IUnknown first. With an outer object
  // and IID_IXParam the factory has to refuse; x is passed just to have a non-null outer.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, f->CreateInstance(reinterpret_cast<IUnknown*>(x), IID_IXParam, &p));
  x->Release();
  f->Release();

  ASSERT_EQ(S_OK, getClass_(CLSID_XParamEnum, IID_IClassFactory, reinterpret_cast<void**>(&f)));
  IXParamEnum* e = nullptr;
  ASSERT_EQ(S_OK, f->CreateInstance(nullptr, IID_IXParamEnum, reinterpret_cast<void**>(&e)));
  VARIANT_BOOL eof = 0;
  // An enumerator made by the class factory belongs to no XParam, so Next must fail and not report
  // an ordinary end.
  EXPECT_EQ(E_FAIL, e->Next(&eof)) << "an enumerator without a target";
  e->Release();
  f->Release();
}

TEST_F(XParamObjectTest, LateBoundCallersReachPropertiesAndMethods) {
  Bstr name(L"n");
  x_->put_Long(name, 31);
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, x_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)));
  // GetIDsOfNames takes non-const strings, so the name sits in a writable array and not in a
  // literal.
  wchar_t longName[] = L"Long";
  LPOLESTR names[] = {longName};
  DISPID id = 0;
  ASSERT_EQ(S_OK, d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
  // The numbers are part of the contract with callers that store a DISPID instead of looking it
  // up, so renumbering breaks them even if the name still resolves.
  EXPECT_EQ(5, id);
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = name;
  // One positional argument, no named ones: the property name. The value is the return value and
  // arrives in result.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(S_OK, d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(31, result.lVal);

  wchar_t method[] = L"GetChildrenCount";
  names[0] = method;
  ASSERT_EQ(S_OK, d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
  EXPECT_EQ(114, id);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // result held a plain number, so initialising it again without VariantClear loses nothing.
  VariantInit(&result);
  ASSERT_EQ(S_OK, d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(1, result.lVal);
  d->Release();
}

TEST_F(XParamObjectTest, RepeatedRoundTripsDoNotLeak) {
  // Committed private memory, counted region by region (Wine leaves
  // PrivateUsage at 0); the count must see a block of the size tolerated.
  constexpr std::size_t kBound = 4 * 1024 * 1024;
  const std::size_t empty = oxtest::CommittedPrivateBytes();
  ASSERT_GT(empty, 0u);
  // The measurement is tested first: if a 4 MiB block did not show up in the count, the comparison
  // at the end would pass whatever was leaked.
  ASSERT_TRUE(oxtest::SeesCommittedBlockOf(kBound)) << "a block of the bound's size goes uncounted";
  Bstr s(L"s"), v(L"value"), a(L"a");
  unsigned char bytes[64] = {};
  // One round touches each kind of thing a caller must give back: a string, a VARIANT, a child
  // handle and an XML text.
  auto round = [&] {
    x_->put_Bstr(s, v);
    Bstr out;
    x_->get_Bstr(s, out.Receive());
    VARIANT var;
    VariantInit(&var);
    x_->put_Blob(a, XBLOB{64, bytes});
    x_->get_Value(a, &var);
    // Frees the copy of the blob that get_Value handed out; without it the test itself would leak
    // in each round.
    VariantClear(&var);
    IXParam* child = nullptr;
    x_->GetFirstChild(&child);
    if (child) child->Release();
    Bstr xml;
    x_->ToXmlString(nullptr, nullptr, xml.Receive());
  };
  for (int i = 0; i < 2000; ++i) round();  // warm up the allocators
  // The baseline is taken after the warm-up, so memory that the heap and caches grow to once and
  // then reuse does not count as a leak.
  const std::size_t before = oxtest::CommittedPrivateBytes();
  // 4 MiB spread over 200000 rounds is about 21 bytes a round, so a steady leak of even one small
  // block per round goes past the bound.
  for (int i = 0; i < 200000; ++i) round();  // over a million property round trips
  const std::size_t after = oxtest::CommittedPrivateBytes();
  // The difference is unsigned and would wrap if memory had shrunk, but it is printed on failure,
  // when after is the larger one.
  EXPECT_LT(after, before + kBound) << "grew by " << (after - before) << " bytes";
}

// The children's names in order, joined by '/'.
std::wstring ChildNames(IXParam* x) {
  std::wstring names;
  IXParam* child = nullptr;
  x->GetFirstChild(&child);
  while (child) {
    // The separator depends on the text so far, not on the position: an unnamed first child
    // followed by a gives "a", not "/a".
    if (!names.empty()) names += L'/';
    Bstr name;
    child->GetName(name.Receive());
    names += name.Str();
    // The sibling is fetched while child is still held, then child is released. At the end next
    // stays null, which stops the loop; each handle is released exactly once.
    IXParam* next = nullptr;
    child->GetNextSibling(&next);
    child->Release();
    child = next;
  }
  return names;
}

// Returns the same pointer with no added reference, so creating and naming fit in one expression
// and the caller still releases once.
IXParam* Named(IXParam* made, const wchar_t* name) {
  Bstr n(name);
  made->SetName(n);
  return made;
}

TEST_F(XParamObjectTest, PushFrontChildAndInsertAfterLinkWhereTheySay) {
  IXParam* a = Named(Make(), L"a");
  IXParam* b = Named(Make(), L"b");
  IXParam* c = Named(Make(), L"c");
  IXParam* d = Named(Make(), L"d");
  // b goes in first and a second, so the order a/b shows that each push lands at the front.
  ASSERT_EQ(S_OK, x_->PushFrontChild(b));
  ASSERT_EQ(S_OK, x_->PushFrontChild(a));
  EXPECT_EQ(L"a/b", ChildNames(x_));
  ASSERT_EQ(S_OK, x_->InsertAfter(a, c));
  EXPECT_EQ(L"a/c/b", ChildNames(x_));
  // b is the last child at this point, which covers inserting at the very end.
  ASSERT_EQ(S_OK, x_->InsertAfter(b, d));
  EXPECT_EQ(L"a/c/b/d", ChildNames(x_));
  // Linked, not copied: a change through the handle shows in the tree.
  Bstr k(L"k");
  ASSERT_EQ(S_OK, c->put_Long(k, 9));
  IXParam* second = nullptr;
  ASSERT_EQ(S_OK, x_->GetFirstChildByName(Bstr(L"c"), 0, &second));
  LONG v = 0;
  EXPECT_EQ(S_OK, second->get_Long(k, &v));
  EXPECT_EQ(9, v);
  second->Release();
  // The reference node must be a child.
  IXParam* stranger = Make();
  IXParam* e = Make();
  // stranger is a valid object but no child of x_, so there is no place to insert at. The call
  // fails and the four children stay as they were.
  EXPECT_EQ(E_FAIL, x_->InsertAfter(stranger, e));
  EXPECT_EQ(4, Count(x_));
  e->Release();
  stranger->Release();
  for (IXParam* p : {a, b, c, d}) p->Release();
}

// An IXParam of another implementation: it holds a native node and supports
// GetCppXParam and SetCppXParam only, counting its own references.
class ForeignXParam : public IXParam {
 public:
  explicit ForeignXParam(xparam::XParamNode* node) : node_(node) {}  // takes node's reference
  virtual ~ForeignXParam() {
    // Gives back whichever node is held at the end, which after SetCppXParam is not the one passed
    // to the constructor.
    if (node_) node_->Release();
  }
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IXParam derives from IDispatch, which derives from IUnknown, so one pointer serves all three
    // interfaces.
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) && !IsEqualIID(iid, IID_IXParam))
      return E_NOINTERFACE;
    *ppv = static_cast<IXParam*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
  // The count may fall to zero without deleting anything: the test keeps this object on its stack
  // and reads refs afterwards.
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
  STDMETHODIMP GetCppXParam(void** out) override {
    if (!out) return E_POINTER;
    // The simulated failure returns before the out pointer or any count is touched, so a caller
    // that releases something after it would upset the balance.
    if (getResult != S_OK) return getResult;
    *out = node_;
    // The caller receives a reference of its own and has to release it.
    if (node_) node_->AddRef();
    return S_OK;
  }
  STDMETHODIMP SetCppXParam(void* in) override {
    if (!in) return E_POINTER;
    if (setResult != S_OK) return setResult;
    auto* n = static_cast<xparam::XParamNode*>(in);
    // The new node is referenced before the old one is released, so setting the node already held
    // cannot destroy it in between.
    n->AddRef();
    if (node_) node_->Release();
    node_ = n;
    return S_OK;
  }
  // From here to GetName's neighbours the methods refuse to run. Code under test that relied on
  // more than the two native-node methods and IUnknown would meet E_NOTIMPL.
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP get_Char(BSTR, signed char *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Char(BSTR, signed char) override { return E_NOTIMPL; }
  STDMETHODIMP get_UChar(BSTR, unsigned char *) override { return E_NOTIMPL; }
  STDMETHODIMP put_UChar(BSTR, unsigned char) override { return E_NOTIMPL; }
  STDMETHODIMP get_Short(BSTR, short *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Short(BSTR, short) override { return E_NOTIMPL; }
  STDMETHODIMP get_UShort(BSTR, unsigned short *) override { return E_NOTIMPL; }
  STDMETHODIMP put_UShort(BSTR, unsigned short) override { return E_NOTIMPL; }
  STDMETHODIMP get_Long(BSTR, LONG *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Long(BSTR, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_ULong(BSTR, ULONG *) override { return E_NOTIMPL; }
  STDMETHODIMP put_ULong(BSTR, ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_LongLong(BSTR, LONGLONG *) override { return E_NOTIMPL; }
  STDMETHODIMP put_LongLong(BSTR, LONGLONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_ULongLong(BSTR, ULONGLONG *) override { return E_NOTIMPL; }
  STDMETHODIMP put_ULongLong(BSTR, ULONGLONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Int(BSTR, int *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Int(BSTR, int) override { return E_NOTIMPL; }
  STDMETHODIMP get_UInt(BSTR, unsigned int *) override { return E_NOTIMPL; }
  STDMETHODIMP put_UInt(BSTR, unsigned int) override { return E_NOTIMPL; }
  STDMETHODIMP get_Byte(BSTR, unsigned char *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Byte(BSTR, unsigned char) override { return E_NOTIMPL; }
  STDMETHODIMP get_Float(BSTR, float *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Float(BSTR, float) override { return E_NOTIMPL; }
  STDMETHODIMP get_Double(BSTR, double *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Double(BSTR, double) override { return E_NOTIMPL; }
  STDMETHODIMP get_Bool(BSTR, VARIANT_BOOL *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Bool(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_Pvoid(BSTR, void **) override { return E_NOTIMPL; }
  STDMETHODIMP put_Pvoid(BSTR, void *) override { return E_NOTIMPL; }
  STDMETHODIMP get_Unknown(BSTR, IUnknown **) override { return E_NOTIMPL; }
  STDMETHODIMP put_Unknown(BSTR, IUnknown *) override { return E_NOTIMPL; }
  STDMETHODIMP get_Dispatch(BSTR, IDispatch **) override { return E_NOTIMPL; }
  STDMETHODIMP put_Dispatch(BSTR, IDispatch *) override { return E_NOTIMPL; }
  STDMETHODIMP get_Bstr(BSTR, BSTR *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Bstr(BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_Blob(BSTR, XBLOB *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Blob(BSTR, XBLOB) override { return E_NOTIMPL; }
  STDMETHODIMP get_Date(BSTR, DATE *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Date(BSTR, DATE) override { return E_NOTIMPL; }
  STDMETHODIMP get_Value(BSTR, VARIANT *) override { return E_NOTIMPL; }
  STDMETHODIMP put_Value(BSTR, VARIANT *) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(VARIANT_BOOL, IXParam **) override { return E_NOTIMPL; }
  STDMETHODIMP Clear() override { return E_NOTIMPL; }
  STDMETHODIMP Remove(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP CreateEnum(IXParamEnum **) override { return E_NOTIMPL; }
  STDMETHODIMP Exchange(IXParam *) override { return E_NOTIMPL; }
  STDMETHODIMP GetParent(IXParam **) override { return E_NOTIMPL; }
  STDMETHODIMP PushBackChild(IXParam *) override { return E_NOTIMPL; }
  STDMETHODIMP PushFrontChild(IXParam *) override { return E_NOTIMPL; }
  STDMETHODIMP InsertBefore(IXParam *, IXParam *) override { return E_NOTIMPL; }
  STDMETHODIMP InsertAfter(IXParam *, IXParam *) override { return E_NOTIMPL; }
  STDMETHODIMP DropChild(IXParam *) override { return E_NOTIMPL; }
  STDMETHODIMP DropSelf() override { return E_NOTIMPL; }
  STDMETHODIMP ClearChildren() override { return E_NOTIMPL; }
  STDMETHODIMP GetFirstChild(IXParam **) override { return E_NOTIMPL; }
  STDMETHODIMP GetFirstChildByName(BSTR, LONG, IXParam **) override { return E_NOTIMPL; }
  STDMETHODIMP GetLastChild(IXParam **) override { return E_NOTIMPL; }
  STDMETHODIMP GetLastChildByName(BSTR, LONG, IXParam **) override { return E_NOTIMPL; }
  STDMETHODIMP GetChildrenCount(LONG *) override { return E_NOTIMPL; }
  STDMETHODIMP GetPrevSibling(IXParam **) override { return E_NOTIMPL; }
  STDMETHODIMP GetPrevNamesake(IXParam **) override { return E_NOTIMPL; }
  STDMETHODIMP GetNextSibling(IXParam **) override { return E_NOTIMPL; }
  STDMETHODIMP GetNextNamesake(IXParam **) override { return E_NOTIMPL; }
  STDMETHODIMP GetName(BSTR *) override { return E_NOTIMPL; }
  STDMETHODIMP SetName(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP LockIt() override { return E_NOTIMPL; }
  STDMETHODIMP UnlockIt() override { return E_NOTIMPL; }
  STDMETHODIMP FromXmlString(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP ToXmlString(BSTR, BSTR, BSTR *) override { return E_NOTIMPL; }
  STDMETHODIMP FromXmlFile(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP ToXmlFile(BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP FromXmlMemory(unsigned char *, ULONG) override { return E_NOTIMPL; }
  // A borrowed pointer: no reference is added, so it must not be released and is valid while some
  // holder keeps the node.
  xparam::XParamNode* node() const { return node_; }

  LONG refs = 1;
  // Tests set these to make either native-node call fail; S_OK means that the call does its work.
  HRESULT getResult = S_OK;
  HRESULT setResult = S_OK;

 private:
  xparam::XParamNode* node_;
};

// The references a native node has (besides the probe's own).
unsigned long NodeRefs(xparam::XParamNode* node) {
  // Release returns the count left after it. A node with two holders goes from 2 to 3 and back,
  // and 2 is returned, so the probe does not count itself.
  node->AddRef();
  return node->Release();
}

// The returned node carries a reference added by GetCppXParam. The caller must release it or pass
// it to something that takes it over.
xparam::XParamNode* NodeOf(IXParam* x) {
  void* node = nullptr;
  EXPECT_EQ(S_OK, x->GetCppXParam(&node));
  return static_cast<xparam::XParamNode*>(node);
}

TEST_F(XParamObjectTest, ExchangeWithAnotherImplementationSwapsTreesAndBalancesReferences) {
  Bstr ours(L"ours"), theirs(L"theirs");
  x_->SetName(ours);
  IXParam* source = Make();
  source->SetName(theirs);
  xparam::XParamNode* ourNode = NodeOf(x_);
  // The reference from NodeOf passes straight into foreign, so it must not be released here as
  // well.
  ForeignXParam foreign(NodeOf(source));  // the foreign object holds source's node
  xparam::XParamNode* theirNode = foreign.node();
  // Dropping source leaves foreign as the sole holder of its node, which makes the counts below
  // exact.
  source->Release();
  EXPECT_EQ(2u, NodeRefs(ourNode)) << "x_ and the probe";
  EXPECT_EQ(1u, NodeRefs(theirNode)) << "the foreign object alone";

  ASSERT_EQ(S_OK, x_->Exchange(&foreign));
  EXPECT_EQ(L"theirs", Name(x_));
  EXPECT_EQ(ourNode, foreign.node());
  // ourNode moved from x_ to foreign: one holder replaced another, and the test's own reference
  // from NodeOf makes 2. A count of 3 would mean that x_ kept its reference.
  EXPECT_EQ(2u, NodeRefs(ourNode)) << "the foreign object and the probe";
  EXPECT_EQ(1u, NodeRefs(theirNode)) << "x_ alone";
  EXPECT_EQ(1, foreign.refs) << "no reference kept on the other object";
  // Gives back the reference from NodeOf, so from here each node has one holder and the loop can
  // expect 1 for both.
  ourNode->Release();

  // Failures of the other object are answered and change nothing.
  struct Case {
    const char* label;
    HRESULT get, set;
  };
  for (const Case& c : {Case{"get fails", E_ACCESSDENIED, S_OK}, Case{"set fails", S_OK, E_ACCESSDENIED}}) {
    SCOPED_TRACE(c.label);
    foreign.getResult = c.get;
    foreign.setResult = c.set;
    // The other object's own error code is passed on unchanged, not replaced by a general failure.
    EXPECT_EQ(E_ACCESSDENIED, x_->Exchange(&foreign));
    EXPECT_EQ(L"theirs", Name(x_));
    // These counts matter most when the set fails: a reference obtained from GetCppXParam by then
    // must have been given back, and x_ must still hold its old node.
    EXPECT_EQ(1u, NodeRefs(theirNode));
    EXPECT_EQ(1u, NodeRefs(foreign.node()));
    EXPECT_EQ(1, foreign.refs);
  }
}

TEST_F(XParamObjectTest, ValueNamesEndAtTheFirstNul) {
  // The explicit length 3 brings in the character after the NUL, so withNul and other differ in
  // their last character alone.
  Bstr withNul(L"a\0b", 3), other(L"a\0c", 3), plain(L"a");
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 5;
  ASSERT_EQ(S_OK, x_->put_Value(withNul, &v));
  EXPECT_EQ(L"a", ChildNames(x_));
  comkit::Variant got;
  // The lookup name is cut at its NUL too: "a\0c" becomes "a" and finds the value put under
  // "a\0b".
  ASSERT_EQ(S_OK, x_->get_Value(other, got.Receive()));
  EXPECT_EQ(VT_I4, got.Type());
  EXPECT_EQ(5, got->lVal);
  LONG typed = 0;
  EXPECT_EQ(S_OK, x_->get_Long(plain, &typed));
  EXPECT_EQ(5, typed);
  // The typed properties take the whole BSTR: "a\0b" is another name.
  EXPECT_NE(S_OK, x_->get_Long(withNul, &typed));
  // Neither the cut names nor the failed typed get added a second child.
  EXPECT_EQ(1, Count(x_));
}

TEST_F(XParamObjectTest, ALongDoubleReadFromXmlIsAnsweredAsADouble) {
  // 2.5 and -0.25 have exact binary forms, so the comparisons below need no tolerance.
  Bstr xml(L"<r><v xp.type=\"longdouble\">2.5</v><w xp.type=\"double\">-0.25</w></r>"), v(L"v"), w(L"w");
  ASSERT_EQ(S_OK, x_->FromXmlString(xml));
  comkit::Variant got;
  ASSERT_EQ(S_OK, x_->get_Value(v, got.Receive()));
  // VARIANT has no long double type, so the value is answered in the nearest one, VT_R8, the same
  // as for the plain double w.
  EXPECT_EQ(VT_R8, got.Type());
  EXPECT_EQ(2.5, got->dblVal);
  ASSERT_EQ(S_OK, x_->get_Value(w, got.Receive()));
  EXPECT_EQ(VT_R8, got.Type());
  EXPECT_EQ(-0.25, got->dblVal);
  double d = 0;
  // The typed getter converts the long double as well and does not report a mismatch.
  EXPECT_EQ(S_OK, x_->get_Double(v, &d));
  EXPECT_EQ(2.5, d);
}

}  // namespace
