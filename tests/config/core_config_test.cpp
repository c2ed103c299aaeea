// The manager as the class table serves it: caches of its own, late-bound
// calls.
#include "ConfigTest.h"

namespace cfgtest {
namespace {

using CoreConfigTest = ConfigSuite;

TEST_F(CoreConfigTest, ClassTableServesTheManagerWithCachesOfItsOwn) {
  ComPtr<IConfigueFileManager> other = NewManager();
  ASSERT_TRUE(other);
  EXPECT_NE(manager_.Get(), other.Get());
  Bstr p(Write(L"c.xml", ConfigDocument("v")));
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, a.Receive()));
  ASSERT_EQ(S_OK, other->GetFileInfoByFileName(p, VARIANT_TRUE, b.Receive()));
  // Both calls asked to keep the document for the same path, so a cache shared between managers
  // would have returned one object.
  EXPECT_NE(a.Get(), b.Get());
}

// Late-bound calls go through the type information.
TEST_F(CoreConfigTest, LateBoundCallersReachTheGlobalFile) {
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, manager_->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()));
  Bstr p(Write(L"g.xml", "<item><id>k</id>late</item>"));
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"InitGlobalFileInfo"), const_cast<LPOLESTR>(L"GetValueFromGlobalFileInfo")};
  DISPID ids[2] = {};
  ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &names[0], 1, LOCALE_USER_DEFAULT, &ids[0]));
  ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &names[1], 1, LOCALE_USER_DEFAULT, &ids[1]));
  // Automation callers may store these ids, so a changed number could break them even while lookup
  // by name still works.
  EXPECT_EQ(5, ids[0]);
  EXPECT_EQ(6, ids[1]);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  // Borrows the string that p owns. Clearing arg would free it a second time, so only its pointer
  // is replaced for the next call.
  arg.bstrVal = p;
  // One positional argument and no named ones. It points at arg, so the second call sees the key
  // once bstrVal changes.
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
  // The returned string belongs to the caller and is freed here.
  VariantClear(&result);
}

}  // namespace
}  // namespace cfgtest
