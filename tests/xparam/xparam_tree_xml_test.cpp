// Trees and their XML: every kind of value through its XML text, failed
// reads and writes that change nothing, navigation that runs past the ends,
// and Value puts refused before anything is created.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "XParamTestSupport.h"

namespace {

using xpotest::Bstr;

// The tests lean on two COM rules: every node from Make or a getter is released by the test, and a
// node handed to a parent is released straight after the push.
class XParamTreeXmlTest : public xpotest::XParamSuite {};

// Same type and same value (strings and byte arrays by content).
bool SameValue(const VARIANT& a, const VARIANT& b) {
  // Comparing the types first lets the switch read the same union member from both sides.
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_EMPTY: return true;
    case VT_I1: case VT_UI1: return a.bVal == b.bVal;
    case VT_I2: case VT_UI2: case VT_BOOL: return a.uiVal == b.uiVal;
    // Floats are compared as raw bits, so the value read back must match exactly; 0.0 and -0.0
    // would count as different.
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: return a.ulVal == b.ulVal;
    case VT_I8: case VT_UI8: case VT_R8: return a.ullVal == b.ullVal;
    case VT_BYREF: return a.byref == b.byref;
    case VT_BSTR:
      // The lengths are compared first so that memcmp stays inside both strings. Counting by
      // length also covers nulls inside the text, and a null BSTR has length 0, so it equals an
      // empty one.
      return SysStringLen(a.bstrVal) == SysStringLen(b.bstrVal) &&
             std::memcmp(a.bstrVal, b.bstrVal, SysStringByteLen(a.bstrVal)) == 0;
    case VT_ARRAY | VT_UI1:
      // Elements are single bytes, so the element count doubles as the byte count for memcmp. Only
      // the first dimension is looked at, and its lower bound is not compared.
      return a.parray->rgsabound[0].cElements == b.parray->rgsabound[0].cElements &&
             std::memcmp(a.parray->pvData, b.parray->pvData, a.parray->rgsabound[0].cElements) == 0;
    // A kind not listed above makes the comparison fail, so a new case needs its own branch here.
    default: return false;
  }
}

// The caller owns the array and frees it with VariantClear. An empty list still yields an array,
// one with zero elements, not a null pointer.
VARIANT Bytes(std::initializer_list<unsigned char> bytes) {
  VARIANT v;
  VariantInit(&v);
  v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (bytes.size()) std::memcpy(v.parray->pvData, bytes.begin(), bytes.size());
  v.vt = VT_ARRAY | VT_UI1;
  return v;
}

// The explicit length lets the text hold null characters, which a null-terminated copy would cut
// off. The caller owns the string.
VARIANT Text(const wchar_t* s, UINT n) {
  VARIANT v;
  VariantInit(&v);
  v.bstrVal = SysAllocStringLen(s, n);
  v.vt = VT_BSTR;
  return v;
}

// The filler only stores the union member; the type is set afterwards, so a filler need not touch
// vt.
template <class F>
VARIANT Of(VARTYPE vt, F fill) {
  VARIANT v;
  VariantInit(&v);
  fill(&v);
  v.vt = vt;
  return v;
}

TEST_F(XParamTreeXmlTest, EveryKindRoundTripsThroughXmlText) {
  // Being static, it can be named in a lambda without a capture. Only its address matters, as the
  // pointer value that must come back.
  static int marker;
  struct Case {
    const wchar_t* name;
    VARIANT value;  // what is put, and what must come back
  };
  // Integers sit mostly at the ends of their ranges, and 0.1f and -1/3 have no exact short
  // decimal, so the text must carry enough digits. The strings cover markup characters, pure
  // whitespace, emptiness and control characters. In "controls" the count 9 takes in the literal's
  // closing null, so an inner and a trailing null must both survive. "1st name" cannot serve as an
  // XML element name as it stands.
  Case cases[] = {
      {L"empty", Of(VT_EMPTY, [](VARIANT*) {})},
      {L"char", Of(VT_I1, [](VARIANT* v) { v->cVal = -128; })},
      {L"uchar", Of(VT_UI1, [](VARIANT* v) { v->bVal = 255; })},
      {L"short", Of(VT_I2, [](VARIANT* v) { v->iVal = -32768; })},
      {L"ushort", Of(VT_UI2, [](VARIANT* v) { v->uiVal = 65535; })},
      {L"long", Of(VT_I4, [](VARIANT* v) { v->lVal = -2147483647L - 1; })},
      {L"ulong", Of(VT_UI4, [](VARIANT* v) { v->ulVal = 4294967295UL; })},
      {L"longlong", Of(VT_I8, [](VARIANT* v) { v->llVal = -9223372036854775807LL - 1; })},
      {L"ulonglong", Of(VT_UI8, [](VARIANT* v) { v->ullVal = 18446744073709551615ULL; })},
      {L"int", Of(VT_INT, [](VARIANT* v) { v->intVal = -12345; })},
      {L"uint", Of(VT_UINT, [](VARIANT* v) { v->uintVal = 12345u; })},
      {L"float", Of(VT_R4, [](VARIANT* v) { v->fltVal = 0.1f; })},
      {L"double", Of(VT_R8, [](VARIANT* v) { v->dblVal = -1.0 / 3.0; })},
      {L"bool", Of(VT_BOOL, [](VARIANT* v) { v->boolVal = VARIANT_TRUE; })},
      {L"false", Of(VT_BOOL, [](VARIANT* v) { v->boolVal = VARIANT_FALSE; })},
      {L"pointer", Of(VT_BYREF, [](VARIANT* v) { v->byref = &marker; })},
      {L"text", Text(L"x < y & \"z\" \u00e9\u4e2d", 14)},
      {L"blank", Text(L"  \t ", 4)},
      {L"nothing", Text(L"", 0)},
      {L"controls", Text(L"a\0b\r\nc\\u", 9)},
      {L"blob", Bytes({0, 1, 2, 0xFE, 0xFF})},
      {L"noblob", Bytes({})},
      {L"1st name", Text(L"a name that is no XML name", 26)},
  };
  IXParam* x = Make();
  for (Case& c : cases) {
    Bstr name(c.name);
    ASSERT_EQ(S_OK, x->put_Value(name, &c.value)) << static_cast<const void*>(c.name);
  }
  // A nested level with namesakes and a value beside children.
  IXParam* nested = Make();
  Bstr nestedName(L"nested"), leaf(L"leaf");
  nested->SetName(nestedName);
  // A null name addresses the node's own value. The node thus holds 7 itself, next to a child leaf
  // with 1 and, after the push below, a second leaf with 2.
  nested->put_Long(nullptr, 7);
  nested->put_Long(leaf, 1);
  IXParam* second = Make();
  second->SetName(leaf);
  second->put_Long(nullptr, 2);
  nested->PushBackChild(second);
  second->Release();
  ASSERT_EQ(S_OK, x->PushBackChild(nested));
  nested->Release();

  // Indents and line ends put whitespace between the elements. Reading must not take it for
  // values, yet must keep the "blank" value, which is whitespace too.
  Bstr indent(L"  "), crlf(L"\r\n"), xml;
  ASSERT_EQ(S_OK, x->ToXmlString(indent, crlf, xml.Receive()));
  EXPECT_EQ(L"", Name(x)) << "the unnamed node stays unnamed after its write";
  IXParam* back = Make();
  ASSERT_EQ(S_OK, back->FromXmlString(xml));
  // The unnamed root is written under the name xparam, and reading takes the name from the
  // element, so the copy is named where the original is not.
  EXPECT_EQ(L"xparam", Name(back));
  EXPECT_EQ(Count(x), Count(back));
  for (Case& c : cases) {
    Bstr name(c.name);
    VARIANT got;
    VariantInit(&got);
    EXPECT_EQ(S_OK, back->get_Value(name, &got)) << static_cast<const void*>(c.name);
    EXPECT_TRUE(SameValue(c.value, got)) << "kind " << std::string(c.name, c.name + wcslen(c.name)) << ": vt "
                                         << c.value.vt << " came back as " << got.vt;
    VariantClear(&got);
    // This frees the strings and arrays made by Text and Bytes; nothing after this loop may use
    // the cases' values.
    VariantClear(&c.value);
  }
  IXParam* n = nullptr;
  // The nested node was pushed after all the cases, so it must come back as the last child.
  ASSERT_EQ(S_OK, back->GetLastChild(&n));
  EXPECT_EQ(L"nested", Name(n));
  LONG v = 0;
  EXPECT_EQ(S_OK, n->get_Long(nullptr, &v));
  EXPECT_EQ(7, v);
  IXParam* namesake = nullptr;
  // Offset 0 counts from the end, so this must find the leaf holding 2, not the one holding 1.
  ASSERT_EQ(S_OK, n->GetLastChildByName(leaf, 0, &namesake));
  EXPECT_EQ(S_OK, namesake->get_Long(nullptr, &v));
  EXPECT_EQ(2, v);
  namesake->Release();
  n->Release();

  // The text of the copy is the text of the original.
  Bstr again;
  // Comparing whole texts also covers what the checks above pass over, such as the order of the
  // children and the first leaf.
  ASSERT_EQ(S_OK, back->ToXmlString(indent, crlf, again.Receive()));
  EXPECT_EQ(xml.Str(), again.Str());
  back->Release();
  x->Release();
}

TEST_F(XParamTreeXmlTest, InterfacesAreWrittenAsTheirMarkAndReadBackEmpty) {
  IXParam* x = Make();
  IXParam* inner = Make();
  Bstr u(L"u"), d(L"d");
  IDispatch* disp = nullptr;
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)));
  x->put_Unknown(u, inner);
  x->put_Dispatch(d, disp);
  disp->Release();
  Bstr xml;
  ASSERT_EQ(S_OK, x->ToXmlString(nullptr, nullptr, xml.Receive()));
  IXParam* back = Make();
  ASSERT_EQ(S_OK, back->FromXmlString(xml));
  for (BSTR name : {static_cast<BSTR>(u), static_cast<BSTR>(d)}) {
    VARIANT got;
    VariantInit(&got);
    // S_OK with an empty value shows that the named child itself survived and only its interface
    // pointer was lost.
    EXPECT_EQ(S_OK, back->get_Value(name, &got));
    EXPECT_EQ(VT_EMPTY, got.vt);
  }
  back->Release();
  x->Release();
  inner->Release();
}

TEST_F(XParamTreeXmlTest, FailedReadsKeepThePreviousTree) {
  IXParam* x = Make();
  Bstr keep(L"<keep><a>1</a><b>2</b></keep>");
  // All cases run on this one node, so its name and its two children are the baseline after each
  // failed read.
  ASSERT_EQ(S_OK, x->FromXmlString(keep));
  struct Case {
    const char* what;
    std::function<HRESULT(IXParam*)> read;
    HRESULT expected;
  };
  // The bytes 0xFF and 0xFE never occur in UTF-8, while the tags around them are well formed.
  static unsigned char notUtf8[] = {'<', 'a', '>', 0xFF, 0xFE, '<', '/', 'a', '>'};
  static unsigned char twoRoots[] = "<a/><b/>";
  // Missing input, meaning a null pointer or a size of zero, answers E_POINTER; input that is
  // there but cannot be read answers E_FAIL. "null memory" passes a nonzero size and "zero size" a
  // valid pointer, so each tests one condition alone. "two roots" subtracts 1 to leave out the
  // literal's closing null, which is not part of the document.
  const Case cases[] = {
      {"mismatched tags", [](IXParam* p) { Bstr s(L"<a><b></a></b>"); return p->FromXmlString(s); }, E_FAIL},
      {"unclosed", [](IXParam* p) { Bstr s(L"<a>"); return p->FromXmlString(s); }, E_FAIL},
      {"empty text", [](IXParam* p) { Bstr s(L""); return p->FromXmlString(s); }, E_FAIL},
      {"no markup", [](IXParam* p) { Bstr s(L"plain words"); return p->FromXmlString(s); }, E_FAIL},
      {"unknown entity", [](IXParam* p) { Bstr s(L"<a>&bogus;</a>"); return p->FromXmlString(s); }, E_FAIL},
      {"bad type mark", [](IXParam* p) { Bstr s(L"<a xp.type=\"long\">x</a>"); return p->FromXmlString(s); }, E_FAIL},
      {"null text", [](IXParam* p) { return p->FromXmlString(nullptr); }, E_POINTER},
      {"bytes not UTF-8", [](IXParam* p) { return p->FromXmlMemory(notUtf8, sizeof notUtf8); }, E_FAIL},
      {"two roots", [](IXParam* p) { return p->FromXmlMemory(twoRoots, sizeof twoRoots - 1); }, E_FAIL},
      {"null memory", [](IXParam* p) { return p->FromXmlMemory(nullptr, 4); }, E_POINTER},
      {"zero size", [](IXParam* p) { return p->FromXmlMemory(twoRoots, 0); }, E_POINTER},
      {"missing file", [](IXParam* p) { Bstr s(L"Z:\\no\\such\\file.xml"); return p->FromXmlFile(s); }, E_FAIL},
      {"null file name", [](IXParam* p) { return p->FromXmlFile(nullptr); }, E_POINTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, c.read(x));
    EXPECT_EQ(L"keep", Name(x));
    EXPECT_EQ(2, Count(x));
  }
  x->Release();
}

TEST_F(XParamTreeXmlTest, AFailedWriteAnswersEFailAndLeavesTheNodeAsItWas) {
  IXParam* x = Make();
  Bstr n(L"n"), notBlank(L"x"), crlf(L"\r\n");
  x->put_Long(n, 1);
  // It starts as null so that the check after the failed call can tell whether a string was handed
  // out.
  BSTR xml = nullptr;
  EXPECT_EQ(E_FAIL, x->ToXmlString(notBlank, crlf, &xml)) << "the indent must be XML whitespace";
  EXPECT_EQ(nullptr, xml);
  EXPECT_EQ(L"", Name(x));
  EXPECT_EQ(E_POINTER, x->ToXmlString(nullptr, nullptr, nullptr));
  EXPECT_EQ(E_POINTER, x->ToXmlFile(nullptr, nullptr, nullptr, nullptr));
  x->Release();
}

TEST_F(XParamTreeXmlTest, NavigationPastTheEndsFindsNothing) {
  IXParam* x = Make();
  Bstr a(L"a"), b(L"b"), missing(L"missing");
  // The children are a, b, a in that order, so first and last are namesakes and middle is the only
  // b.
  for (BSTR name : {static_cast<BSTR>(a), static_cast<BSTR>(b), static_cast<BSTR>(a)}) {
    IXParam* child = Make();
    child->SetName(name);
    x->PushBackChild(child);
    child->Release();
  }
  IXParam* first = nullptr;
  IXParam* middle = nullptr;
  IXParam* last = nullptr;
  ASSERT_EQ(S_OK, x->GetFirstChild(&first));
  ASSERT_EQ(S_OK, first->GetNextSibling(&middle));
  ASSERT_EQ(S_OK, x->GetLastChild(&last));
  IXParam* empty = Make();
  struct Case {
    const char* what;
    std::function<HRESULT(IXParam**)> step;
  };
  // Two children are named a, so offsets 0 and 1 exist and 2 is the first one past the end. The
  // middle node has a next sibling but no next namesake, which tells the two walks apart.
  const Case cases[] = {
      {"parent of a root", [&](IXParam** p) { return x->GetParent(p); }},
      {"first child of a leaf", [&](IXParam** p) { return empty->GetFirstChild(p); }},
      {"last child of a leaf", [&](IXParam** p) { return empty->GetLastChild(p); }},
      {"before the first", [&](IXParam** p) { return first->GetPrevSibling(p); }},
      {"after the last", [&](IXParam** p) { return last->GetNextSibling(p); }},
      {"namesake before the first", [&](IXParam** p) { return first->GetPrevNamesake(p); }},
      {"namesake after the last", [&](IXParam** p) { return last->GetNextNamesake(p); }},
      {"namesake of a single name", [&](IXParam** p) { return middle->GetNextNamesake(p); }},
      {"sibling of a root", [&](IXParam** p) { return x->GetNextSibling(p); }},
      {"first by name past the namesakes", [&](IXParam** p) { return x->GetFirstChildByName(a, 2, p); }},
      {"last by name past the namesakes", [&](IXParam** p) { return x->GetLastChildByName(a, 2, p); }},
      {"negative offset", [&](IXParam** p) { return x->GetFirstChildByName(a, -1, p); }},
      {"missing name", [&](IXParam** p) { return x->GetLastChildByName(missing, 0, p); }},
      {"null name", [&](IXParam** p) { return x->GetFirstChildByName(nullptr, 0, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IXParam* found = nullptr;
    // S_FALSE passes SUCCEEDED, so a caller must compare with S_OK or check the pointer before
    // using the node.
    EXPECT_EQ(S_FALSE, c.step(&found));
    EXPECT_EQ(nullptr, found);
  }
  for (IXParam* p : {first, middle, last, empty, x}) p->Release();
}

TEST_F(XParamTreeXmlTest, AByteArrayThatCannotBeLockedCreatesNothing) {
  IXParam* x = Make();
  Bstr name(L"bytes");
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = nullptr;
  EXPECT_EQ(E_INVALIDARG, x->put_Value(name, &v));
  EXPECT_EQ(0, Count(x));

  // An array locked as often as it can be answers the lock's failure.
  v = Bytes({1, 2, 3});
  // Each success adds one lock, and the failing call adds none, so the count is exactly the number
  // of unlocks owed later. The bound of 0x20000 ends the loop if locking never fails.
  ULONG locks = 0;
  while (locks < 0x20000 && SUCCEEDED(SafeArrayLock(v.parray))) ++locks;
  // Staying below the bound proves that the loop stopped on a failed lock, which the next check
  // depends on.
  ASSERT_LT(locks, 0x20000u);
  EXPECT_EQ(E_UNEXPECTED, x->put_Value(name, &v));
  EXPECT_EQ(0, Count(x));
  while (locks--) SafeArrayUnlock(v.parray);
  // The same array is accepted once unlocked, so the lock alone caused the refusal. The count
  // going from 0 to 1 shows that the failed put left no child behind.
  EXPECT_EQ(S_OK, x->put_Value(name, &v));
  EXPECT_EQ(1, Count(x));
  // VariantClear fails on an array that is still locked, so S_OK also shows that put_Value gave
  // back the lock it took.
  EXPECT_EQ(S_OK, VariantClear(&v)) << "the array is unlocked again";

  // Arrays of wider elements are refused even when they claim to be bytes.
  v.parray = SafeArrayCreateVector(VT_I4, 0, 2);
  // The type now claims bytes while the array holds two 4-byte elements, so the refusal has to
  // come from looking at the array itself.
  v.vt = VT_ARRAY | VT_UI1;
  Bstr other(L"other");
  EXPECT_EQ(static_cast<HRESULT>(DISP_E_TYPEMISMATCH), x->put_Value(other, &v));
  EXPECT_EQ(1, Count(x));
  SafeArrayDestroy(v.parray);
  x->Release();
}

// Writing never renames the node: threads writing one unnamed node, as text
// and to files, each get a whole document, and a reader of the name never
// sees the written root name.
TEST_F(XParamTreeXmlTest, ThreadsWritingOneUnnamedNodeLeaveItsNameAlone) {
  IXParam* x = Make();
  Bstr a(L"a"), b(L"b"), text(L"some text");
  x->put_Long(a, 1);
  x->put_Bstr(b, text);
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // The process id keeps test processes running side by side from sharing files; the thread number
  // added later does the same for the writers.
  const std::wstring stem = std::wstring(dir) + L"oxtest_xparam_threads_" + std::to_wstring(GetCurrentProcessId());

  constexpr int kWriters = 3;
  constexpr int kRounds = 150;
  std::atomic<bool> stop{false};
  // The threads only count what goes wrong; the checks run on the main thread after the joins.
  std::atomic<int> badWrites{0}, namesSeen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    // The thread number is captured by value because the loop changes it. Everything else is
    // captured by reference and must outlive the joins below.
    threads.emplace_back([&, t] {
      Bstr file((stem + L"_" + std::to_wstring(t) + L".xml").c_str());
      for (int i = 0; i < kRounds; ++i) {
        Bstr xml;
        if (x->ToXmlString(nullptr, nullptr, xml.Receive()) != S_OK ||
            xml.Str().find(L"<xparam><a xp.type=\"long\">1</a>") == std::wstring::npos)
          ++badWrites;
        // Rounds 0, 10, up to 140 also write a file, which makes 15 file writes per thread against
        // 150 text writes.
        if (i % 10 == 0 && x->ToXmlFile(file, nullptr, nullptr, nullptr) != S_OK) ++badWrites;
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) {
      Bstr name;
      // An unnamed node answers S_OK with an empty name, so a failed call is counted here as well
      // as a visible name.
      if (x->GetName(name.Receive()) != S_OK || name.Length() != 0) ++namesSeen;
    }
  });
  // The writers occupy the first kWriters places and the reader the last, so the order in which
  // threads are added matters.
  for (int t = 0; t < kWriters; ++t) threads[t].join();
  // The reader loops until this is set. Setting it after the writers are joined keeps the reader
  // watching through every write, and joining the reader before it would never return.
  stop = true;
  threads.back().join();
  EXPECT_EQ(0, badWrites.load());
  EXPECT_EQ(0, namesSeen.load()) << "the node was renamed during a write";
  EXPECT_EQ(L"", Name(x));
  IXParam* back = Make();
  Bstr file0((stem + L"_0.xml").c_str());
  // No thread is writing any more, so the file holds the first writer's last document, which must
  // read back whole with both children.
  ASSERT_EQ(S_OK, back->FromXmlFile(file0));
  EXPECT_EQ(L"xparam", Name(back));
  EXPECT_EQ(2, Count(back));
  back->Release();
  for (int t = 0; t < kWriters; ++t) DeleteFileW((stem + L"_" + std::to_wstring(t) + L".xml").c_str());
  x->Release();
}

}  // namespace
