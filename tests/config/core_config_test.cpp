// The manager as the core hands it out, and as the class table serves it.
#include "ConfigTest.h"
#include "CountingOuter.h"

namespace cfgtest {
namespace {

using CoreConfigTest = ConfigSuite;

TEST_F(CoreConfigTest, InitCreatesOneManagerAndUninitReleasesIt) {
  ComPtr<IConfigueFileManager> first, again;
  ASSERT_EQ(S_OK, core_->OxGetConfigueFileManager(first.Receive()));
  ASSERT_EQ(S_OK, core_->OxGetConfigueFileManager(again.Receive()));
  EXPECT_EQ(first.Get(), again.Get());

  Bstr p(Write(L"g.xml", "<item><id>k</id>v</item>"));
  ASSERT_EQ(S_OK, first->InitGlobalFileInfo(p));

  ASSERT_EQ(S_OK, core_->Uninit());
  ComPtr<IConfigueFileManager> none;
  EXPECT_EQ(CO_E_NOTINITIALIZED, core_->OxGetConfigueFileManager(none.Receive()));
  EXPECT_FALSE(none);
  // Released by the core, the manager lives on for its holders.
  first->AddRef();
  EXPECT_EQ(2u, first->Release()) << "held by first and again only";
  Bstr key(L"k"), value;
  EXPECT_EQ(S_OK, first->GetValueFromGlobalFileInfo(key, value.Receive()));
  EXPECT_EQ(L"v", value.Str());

  ASSERT_EQ(S_OK, core_->Init(nullptr));
  ComPtr<IConfigueFileManager> next;
  ASSERT_EQ(S_OK, core_->OxGetConfigueFileManager(next.Receive()));
  EXPECT_NE(first.Get(), next.Get()) << "each Init makes a new manager";
  Bstr fresh;
  EXPECT_EQ(S_OK, next->GetValueFromGlobalFileInfo(key, fresh.Receive()));
  EXPECT_EQ(L"", fresh.Str());
}

TEST_F(CoreConfigTest, ClassTableServesTheManagerWithCachesOfItsOwn) {
  ComPtr<IConfigueFileManager> other = NewManager();
  ASSERT_TRUE(other);
  EXPECT_NE(manager_.Get(), other.Get());
  Bstr p(Write(L"c.xml", ConfigDocument("v")));
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, a.Receive()));
  ASSERT_EQ(S_OK, other->GetFileInfoByFileName(p, VARIANT_TRUE, b.Receive()));
  EXPECT_NE(a.Get(), b.Get());
}

TEST_F(CoreConfigTest, ManagerAnswersItsInterfacesAndErrorInfo) {
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, manager_->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()));
  ComPtr<ISupportErrorInfo> sei;
  ASSERT_EQ(S_OK, manager_->QueryInterface(IID_ISupportErrorInfo, sei.ReceiveVoid()));
  EXPECT_EQ(S_OK, sei->InterfaceSupportsErrorInfo(IID_IConfigueFileManager));
  EXPECT_EQ(S_FALSE, sei->InterfaceSupportsErrorInfo(IID_IDispatch));
  ComPtr<IXParam> none;
  EXPECT_EQ(E_NOINTERFACE, manager_->QueryInterface(IID_IXParam, none.ReceiveVoid()));

  // Late-bound calls go through the type information.
  Bstr p(Write(L"g.xml", "<item><id>k</id>late</item>"));
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"InitGlobalFileInfo"), const_cast<LPOLESTR>(L"GetValueFromGlobalFileInfo")};
  DISPID ids[2] = {};
  ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &names[0], 1, LOCALE_USER_DEFAULT, &ids[0]));
  ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &names[1], 1, LOCALE_USER_DEFAULT, &ids[1]));
  EXPECT_EQ(5, ids[0]);
  EXPECT_EQ(6, ids[1]);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = p;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  ASSERT_EQ(S_OK, dispatch->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                                   nullptr));
  Bstr key(L"k");
  arg.bstrVal = key;
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(S_OK, dispatch->Invoke(ids[1], IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                                   nullptr));
  ASSERT_EQ(VT_BSTR, result.vt);
  EXPECT_STREQ(L"late", result.bstrVal);
  VariantClear(&result);
}

using Outer = oxtest::CountingOuter;

TEST_F(CoreConfigTest, ManagerCanBeAggregated) {
  ComPtr<IClassFactory> factory;
  factory.Attach(Factory(CLSID_ConfigueFileManager));
  ASSERT_TRUE(factory);
  Outer outer;
  void* p = nullptr;
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IConfigueFileManager, &p));
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
  IConfigueFileManager* m = nullptr;
  ASSERT_EQ(S_OK, outer.QueryInterface(IID_IConfigueFileManager, reinterpret_cast<void**>(&m)));
  EXPECT_EQ(2, outer.refs) << "references taken through the inner object go to the outer one";
  IUnknown* identity = nullptr;
  ASSERT_EQ(S_OK, m->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
  identity->Release();
  m->Release();
  EXPECT_EQ(1, outer.refs);
  EXPECT_EQ(0u, outer.inner->Release());
}

}  // namespace
}  // namespace cfgtest
