// Every kind of object OxCore.dll hands out, in one table: the interfaces it
// answers and its ISupportErrorInfo, and for the classes of the class table
// the class object (cached, one object per call) and aggregation.
#include <windows.h>
#include <oleauto.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CountingOuter.h"
#include "OxCoreLib.h"
#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"
#include "expected_typelib.h"

namespace {

using comkit::Bstr;
using comkit::ComPtr;
using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// One object kind. Objects come from the class object of `clsid`, or from
// `make` for objects the core hands out itself.
struct ObjectCase {
  const char* name;
  const CLSID* clsid;  // a class of the class table; null: not served
  // Make asks for exactly this interface, which is what lets the use hook cast the pointer back.
  const IID* iid;      // the object's own (dual) interface
  bool errorInfo;      // answers ISupportErrorInfo, for its own interface only
  // Takes precedence over clsid in Make. The result carries a reference that the caller must
  // release.
  HRESULT (*make)(IOxCore* core, IUnknown** object);
  // A call through `iid` that only a working object answers as expected.
  void (*use)(IUnknown* object);
};

// Names the row in failure messages (gtest would print its bytes).
void PrintTo(const ObjectCase& c, std::ostream* out) { *out << c.name; }

// A plain cast, not a QueryInterface: it is valid only if the pointer was obtained as an I, even
// though it is held as an IUnknown. Passing the identity pointer from a query for IUnknown would
// break this.
template <typename I>
I* As(IUnknown* object) {
  return static_cast<I*>(object);
}

void UseCore(IUnknown* object) {
  USHORT major = 0, minor = 0;
  ULONG build = 0;
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, As<IOxCore>(object)->OxGetVersion(&major, &minor, &build, &text));
  EXPECT_EQ(1, major);
  EXPECT_EQ(20070626u, build);
  SysFreeString(text);
}

void UseBus(IUnknown* object) { EXPECT_EQ(S_OK, As<IMsgBus>(object)->SendMsg(Bstr(L"ox.class"), nullptr, nullptr)); }

// The ASSERT returns from this helper only, so the calling test carries on after a failure here.
void UseXParam(IUnknown* object) {
  Bstr n(L"n");
  ASSERT_EQ(S_OK, As<IXParam>(object)->put_Long(n, 12));
  LONG v = 0;
  EXPECT_EQ(S_OK, As<IXParam>(object)->get_Long(n, &v));
  EXPECT_EQ(12, v);
}

// Resetting does not move to a first item: GetName still fails afterwards. This holds for an
// enumerator made on its own as well as for one made from an XParam.
void UseEnum(IUnknown* object) {
  EXPECT_EQ(S_OK, As<IXParamEnum>(object)->Reset());
  Bstr name;
  EXPECT_EQ(E_FAIL, As<IXParamEnum>(object)->GetName(name.Receive())) << "before the first Next";
}

void UseReader(IUnknown* object) {
  Bstr text;
  EXPECT_EQ(S_FALSE, As<II18NReader>(object)->get_String(Bstr(L"id"), text.Receive()));
  EXPECT_EQ(L"id", text.Str()) << "an id without text answers itself";
}

void UseI18N(IUnknown* object) {
  Bstr all;
  EXPECT_EQ(S_OK, As<II18N>(object)->GetAllLocale(all.Receive()));
}

void UseManager(IUnknown* object) {
  Bstr value(L"unset");
  EXPECT_EQ(S_OK, As<IConfigueFileManager>(object)->GetValueFromGlobalFileInfo(Bstr(L"k"), value.Receive()));
  EXPECT_EQ(L"", value.Str());
}

void UseStorage(IUnknown* object) {
  // Starts at -1 so that the 0 checked below must have been written by the call, even though that
  // call fails.
  LONG_PTR address = -1;
  EXPECT_EQ(E_FAIL, As<IStringClassStorage>(object)->GetObjectAddress(Bstr(L"k"), &address));
  EXPECT_EQ(0, address);
}

HRESULT ProcessCore(IOxCore* core, IUnknown** object) {
  // The caller's ComPtr will release what it receives, so the borrowed core pointer needs a
  // reference of its own.
  core->AddRef();
  *object = core;
  return S_OK;
}

HRESULT ServiceI18N(IOxCore* core, IUnknown** object) {
  // The getter stores an II18N pointer in the caller's IUnknown slot, which is the form that
  // UseI18N casts back.
  return core->OxGetI18N(reinterpret_cast<II18N**>(object));
}

// The XParam is held only by the local x, which lets go on return, so the enumerator handed out
// has to work without the caller holding its source.
HRESULT EnumOfAnXParam(IOxCore* core, IUnknown** object) {
  ComPtr<IXParam> x;
  HRESULT hr = core->OxCreateInstance(const_cast<CLSID*>(&CLSID_XParam), nullptr, const_cast<IID*>(&IID_IXParam),
                                      x.ReceiveVoid());
  if (FAILED(hr)) return hr;
  return x->CreateEnum(reinterpret_cast<IXParamEnum**>(object));
}

// A row needs either a clsid or a make function. Two interfaces appear twice, IOxCore and
// IXParamEnum, because the same interface is tested on objects obtained in two ways.
const ObjectCase kObjects[] = {
    {"OxCore", &CLSID_OxCore, &IID_IOxCore, true, nullptr, UseCore},
    {"ProcessCore", nullptr, &IID_IOxCore, true, ProcessCore, UseCore},
    {"MsgBus", &CLSID_MsgBus, &IID_IMsgBus, true, nullptr, UseBus},
    {"XParam", &CLSID_XParam, &IID_IXParam, false, nullptr, UseXParam},
    {"XParamEnum", &CLSID_XParamEnum, &IID_IXParamEnum, true, nullptr, UseEnum},
    {"XParamEnumOfAnXParam", nullptr, &IID_IXParamEnum, true, EnumOfAnXParam, UseEnum},
    {"I18NReader", &CLSID_I18NReader, &IID_II18NReader, true, nullptr, UseReader},
    {"I18NService", nullptr, &IID_II18N, true, ServiceI18N, UseI18N},
    {"ConfigueFileManager", &CLSID_ConfigueFileManager, &IID_IConfigueFileManager, true, nullptr, UseManager},
    {"StringClassStorage", &CLSID_StringClassStorage, &IID_IStringClassStorage, false, nullptr, UseStorage},
};

// The process core, initialised for each test: objects of the XParam classes
// need its binding of xparam.dll, and the i18n service is its own.
class ClassTableSuite : public ::testing::Test {
 protected:
  // Runs once for the suite. The module is not freed here, so the two function pointers stay valid
  // for its tests.
  static void SetUpTestSuite() {
    HMODULE lib = LoadLibraryW(L"OxCore.dll");
    ASSERT_NE(nullptr, lib);
    getClass_ =
        reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllGetClassObject")));
    getCore_ = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(IOxCore**)>(
        reinterpret_cast<void*>(GetProcAddress(lib, "GetOxCore")));
  }
  void SetUp() override {
    // Checked again for each test, so that a failed load or lookup ends the test here instead of
    // in a call through a null pointer.
    ASSERT_NE(nullptr, getClass_);
    ASSERT_NE(nullptr, getCore_);
    ASSERT_EQ(S_OK, getCore_(core_.Receive()));
    // Requires S_OK, while Init on a core that is already up answers S_FALSE. A test that left the
    // process core initialised would therefore fail the next one here.
    ASSERT_EQ(S_OK, core_->Init(nullptr));
  }
  void TearDown() override {
    // The pointer is empty when SetUp stopped before obtaining the core. The process core outlives
    // this reference, so its state has to be put back explicitly.
    if (core_) core_->Uninit();  // leave the process core as the other tests expect it
  }

  static ComPtr<IClassFactory> Factory(const ObjectCase& c) {
    ComPtr<IClassFactory> f;
    // EXPECT is used because a fatal ASSERT returns without a value and does not compile in a
    // function that returns one; callers check the pointer themselves.
    EXPECT_EQ(S_OK, getClass_(*c.clsid, IID_IClassFactory, f.ReceiveVoid()));
    return f;
  }
  // A new object of the case's kind, as its own interface.
  ComPtr<IUnknown> Make(const ObjectCase& c) {
    ComPtr<IUnknown> object;
    EXPECT_TRUE(c.make || c.clsid) << "a row without a maker";
    // A make function wins over the class object. Either way the result points at the row's own
    // interface, as the casts in the use hooks require.
    if (c.make) {
      EXPECT_EQ(S_OK, c.make(core_.Get(), object.Receive()));
    } else if (ComPtr<IClassFactory> f = Factory(c)) {
      EXPECT_EQ(S_OK, f->CreateInstance(nullptr, *c.iid, object.ReceiveVoid()));
    }
    return object;
  }

  inline static DllGetClassObjectFn getClass_ = nullptr;
  inline static HRESULT(STDAPICALLTYPE* getCore_)(IOxCore**) = nullptr;
  ComPtr<IOxCore> core_;
};

class ObjectTest : public ClassTableSuite, public ::testing::WithParamInterface<ObjectCase> {};

// gtest accepts only letters, digits and underscores in these names and needs them unique, so the
// row names must keep to that.
std::string CaseName(const ::testing::TestParamInfo<ObjectCase>& info) { return info.param.name; }

// The interfaces every other object answers: none of them is this one's.
std::vector<const IID*> OthersThan(const IID& own) {
  // Interfaces are compared, not rows: for IOxCore both core rows drop out, leaving eight of the
  // ten. An interface listed by two rows is returned twice, which only repeats a query.
  std::vector<const IID*> others;
  for (const ObjectCase& c : kObjects)
    if (!IsEqualIID(*c.iid, own)) others.push_back(c.iid);
  return others;
}

TEST_P(ObjectTest, AnswersItsInterfacesAndErrorInfo) {
  const ObjectCase& c = GetParam();
  ComPtr<IUnknown> object = Make(c);
  ASSERT_TRUE(object);
  c.use(object.Get());

  // COM promises a stable pointer only for queries for IUnknown, so two such answers are compared,
  // one taken from the object and one through IDispatch. The pointer in object is its own
  // interface and need not equal them.
  ComPtr<IUnknown> identity, again;
  ASSERT_EQ(S_OK, object->QueryInterface(IID_IUnknown, identity.ReceiveVoid()));
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, object->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()));
  ASSERT_EQ(S_OK, dispatch->QueryInterface(IID_IUnknown, again.ReceiveVoid()));
  EXPECT_EQ(identity.Get(), again.Get()) << "one identity through every interface";
  UINT infos = 0;
  EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&infos));
  EXPECT_EQ(1u, infos);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive()));
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
  EXPECT_TRUE(IsEqualGUID(*c.iid, attr->guid)) << "the dispatch side is the own interface's";
  // The attributes belong to the type info and must go back to it while info is still held; the
  // check above is an EXPECT so that this line is reached even when it fails.
  info->ReleaseTypeAttr(attr);

  for (const IID* other : OthersThan(*c.iid)) {
    ComPtr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(*other, none.ReceiveVoid()));
    EXPECT_FALSE(none);
  }

  ComPtr<ISupportErrorInfo> sei;
  if (!c.errorInfo) {
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_ISupportErrorInfo, sei.ReceiveVoid()));
    // Rows without error info end here, as there is no ISupportErrorInfo to question further.
    return;
  }
  ASSERT_EQ(S_OK, object->QueryInterface(IID_ISupportErrorInfo, sei.ReceiveVoid()));
  EXPECT_EQ(S_OK, sei->InterfaceSupportsErrorInfo(*c.iid));
  // Error info is claimed for the own interface alone: even the bases IDispatch and IUnknown get
  // S_FALSE.
  EXPECT_EQ(S_FALSE, sei->InterfaceSupportsErrorInfo(IID_IDispatch));
  EXPECT_EQ(S_FALSE, sei->InterfaceSupportsErrorInfo(IID_IUnknown));
  for (const IID* other : OthersThan(*c.iid)) EXPECT_EQ(S_FALSE, sei->InterfaceSupportsErrorInfo(*other));
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectTest, ::testing::ValuesIn(kObjects), CaseName);

// The rows of the class table's classes.
std::vector<ObjectCase> Served() {
  std::vector<ObjectCase> served;
  for (const ObjectCase& c : kObjects)
    if (c.clsid) served.push_back(c);
  return served;
}

// A separate fixture so that it can be instantiated with the served rows only; Factory
// dereferences clsid, which is null in the others. The tests written for ObjectTest are not run
// again for this type.
class ClassTableTest : public ObjectTest {};

TEST_P(ClassTableTest, ServesOneCachedClassObjectMakingNewObjects) {
  const ObjectCase& c = GetParam();
  ComPtr<IClassFactory> f1 = Factory(c), f2 = Factory(c);
  ASSERT_TRUE(f1);
  // Both pointers are held at the same time, so equal addresses mean one class object and not a
  // reused allocation.
  EXPECT_EQ(f1.Get(), f2.Get());
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(S_OK, f1->CreateInstance(nullptr, *c.iid, a.ReceiveVoid()));
  ASSERT_EQ(S_OK, f1->CreateInstance(nullptr, *c.iid, b.ReceiveVoid()));
  EXPECT_NE(a.Get(), b.Get());
  c.use(a.Get());
  c.use(b.Get());
  // Release returns the remaining count, so adding and dropping a reference reads it without
  // changing it; 1 is the reference held by a.
  a->AddRef();
  EXPECT_EQ(1u, a->Release()) << "the caller's reference is the only one";
}

TEST_P(ClassTableTest, AggregatesThroughItsClassObject) {
  const ObjectCase& c = GetParam();
  ComPtr<IClassFactory> factory = Factory(c);
  ASSERT_TRUE(factory);
  oxtest::CountingOuter outer;
  // Starts as a non-null pointer so that the null check after the refused call proves that the
  // slot was cleared.
  void* p = &outer;
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, *c.iid, &p)) << "aggregation asks for IUnknown";
  EXPECT_EQ(nullptr, p);
  // The only reference to the inner unknown goes straight into outer.inner, before the outer
  // object is asked for the row's interface. The test releases it by hand at the end.
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
  ASSERT_NE(nullptr, outer.inner);
  EXPECT_EQ(1, outer.refs) << "the inner unknown does not hold the outer object";

  IUnknown* itf = nullptr;
  ASSERT_EQ(S_OK, outer.QueryInterface(*c.iid, reinterpret_cast<void**>(&itf)));
  EXPECT_EQ(2, outer.refs) << "references on the inner interfaces go to the outer object";
  IUnknown* identity = nullptr;
  ASSERT_EQ(S_OK, itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  // A client of an aggregated object must see the outer object's identity, whichever interface it
  // asks.
  EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
  identity->Release();
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, itf->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)));
  UINT infos = 0;
  EXPECT_EQ(S_OK, d->GetTypeInfoCount(&infos));
  EXPECT_EQ(1u, infos);
  d->Release();
  c.use(itf);
  // The interface pointers are released before the inner unknown, because that last release
  // destroys the object they belong to.
  itf->Release();
  EXPECT_EQ(1, outer.refs);
  // A count of 0 shows that nothing else held the inner object; a leaked reference would leave it
  // higher.
  EXPECT_EQ(0u, outer.inner->Release());
}

INSTANTIATE_TEST_SUITE_P(Classes, ClassTableTest, ::testing::ValuesIn(Served()), CaseName);

TEST_F(ClassTableSuite, UnknownClassesAreRefused) {
  const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // A non-null filler that is never dereferenced; it must be overwritten with null by the refused
  // call.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClass_(unknown, IID_IClassFactory, &p));
  EXPECT_EQ(nullptr, p);
  // The coclass that only the core creates is not served.
  p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClass_(CLSID_I18N, IID_IClassFactory, &p));
  EXPECT_EQ(nullptr, p);
}

// The class table serves exactly the classes the expected type library marks
// as served, each making objects of its default interface and each a row of
// the table above; every other coclass is refused.
TEST_F(ClassTableSuite, ServesExactlyTheExpectedClassesEachWithARow) {
  int served = 0;
  for (const auto& c : oxtlb::CoClasses()) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    CLSID clsid;
    ASSERT_EQ(S_OK, CLSIDFromString(c.clsid.c_str(), &clsid));
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClass_(clsid, IID_IClassFactory, factory.ReceiveVoid());
    // Coclasses not marked as served must be refused with an empty factory, and then skip the
    // checks below.
    if (!c.served) {
      EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, hr);
      EXPECT_FALSE(factory);
      continue;
    }
    ++served;
    EXPECT_TRUE(c.inClassTable) << "served, but not a class of the table";
    ASSERT_EQ(S_OK, hr);
    ASSERT_TRUE(factory);
    // The library names the default interface by its name, so its IID is looked up in the
    // interface list; without a match the text stays empty.
    std::wstring iidText;
    for (const auto& i : oxtlb::Interfaces()) {
      if (i.name == c.defaultInterface) iidText = i.iid;
    }
    IID iid;
    ASSERT_EQ(S_OK, IIDFromString(iidText.c_str(), &iid));
    comkit::ComPtr<IUnknown> object;
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, iid, object.ReceiveVoid()));
    EXPECT_TRUE(object);
    bool row = false;
    // A row counts only if both its class and its interface match, so a row with the right class
    // but the wrong interface is reported as missing.
    for (const ObjectCase& o : kObjects) row = row || (o.clsid && IsEqualCLSID(*o.clsid, clsid) && IsEqualIID(*o.iid, iid));
    EXPECT_TRUE(row) << "no row of the table";
  }
  // Keeps the test from passing when the expected list marks no class as served.
  EXPECT_GT(served, 0);
  // The loop has shown that each served class has a row; equal counts then rule out additional
  // rows with a clsid.
  EXPECT_EQ(Served().size(), static_cast<size_t>(served)) << "a row for a class that is not served";
}

}  // namespace
