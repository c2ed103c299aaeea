// The i18n service and the reader class as OxCore.dll serves them: the
// service made by Init and let go by Uninit, readers through the runtime's
// own registry, and the reader class in the class table (aggregatable).
#include <windows.h>

#include <gtest/gtest.h>

#include "CountingOuter.h"
#include "I18NTestSupport.h"
#include "OwnCore.h"

namespace {

using i18ntest::Bstr;

// Between Init and Uninit both calls of OxGetI18N must give the same object; before Init and after
// Uninit the answer is CO_E_NOTINITIALIZED.
TEST(CoreI18NTest, InitMakesTheServiceAndUninitLetsItGo) {
  comkit::ComPtr<IOxCore> core;
  ASSERT_EQ(S_OK, oxtest::CreateOwnCore(core.Receive()));
  comkit::ComPtr<II18N> none;
  EXPECT_EQ(CO_E_NOTINITIALIZED, core->OxGetI18N(none.Receive()));
  ASSERT_EQ(S_OK, core->Init(nullptr));

  comkit::ComPtr<II18N> service, again;
  ASSERT_EQ(S_OK, core->OxGetI18N(service.Receive()));
  ASSERT_EQ(S_OK, core->OxGetI18N(again.Receive()));
  EXPECT_EQ(service.Get(), again.Get());
  comkit::ComPtr<ISupportErrorInfo> info;
  ASSERT_EQ(S_OK, service.As(&info));
  // ISupportErrorInfo answers S_OK for an interface that reports rich errors and S_FALSE for one
  // that does not, so the service must name its own interface and not the reader's.
  EXPECT_EQ(S_OK, info->InterfaceSupportsErrorInfo(IID_II18N));
  EXPECT_EQ(S_FALSE, info->InterfaceSupportsErrorInfo(IID_II18NReader));

  // Readers come from the runtime's registry as named instances.
  comkit::ComPtr<II18NReader> reader;
  ASSERT_EQ(S_OK, service->GetReader(Bstr(L"app"), reader.Receive()));
  VARIANT_BOOL has = VARIANT_FALSE;
  EXPECT_EQ(S_OK, core->OxHasInstance(const_cast<CLSID*>(&CLSID_I18NReader), Bstr(L"app"), &has));
  EXPECT_EQ(VARIANT_TRUE, has);
  // No string is known for "x", so the id itself comes back, which shows that the reader works
  // before a locale has been loaded.
  EXPECT_EQ(L"x", i18ntest::Text(reader.Get(), L"x"));

  ASSERT_EQ(S_OK, core->Uninit());
  comkit::ComPtr<II18N> after;
  EXPECT_EQ(CO_E_NOTINITIALIZED, core->OxGetI18N(after.Receive()));
  // A service held past Uninit still answers what it knows, and nothing
  // that needs the core.
  Bstr all;
  EXPECT_EQ(S_OK, service->GetAllLocale(all.Receive()));
  comkit::ComPtr<II18NReader> late;
  EXPECT_EQ(CO_E_NOTINITIALIZED, service->GetReader(Bstr(L"app"), late.Receive()));
  core.Reset();
  // The test has given up its own reference to the core by now, yet the service is still held and
  // must answer with an error here.
  EXPECT_EQ(CO_E_NOTINITIALIZED, service->DropReader(Bstr(L"app")));

  // A new Init makes a new service.
  ASSERT_EQ(S_OK, oxtest::CreateOwnCore(core.Receive()));
  ASSERT_EQ(S_OK, core->Init(nullptr));
  comkit::ComPtr<II18N> second;
  ASSERT_EQ(S_OK, core->OxGetI18N(second.Receive()));
  // The first service is still held by this test, so its address cannot have been reused and
  // different pointers do mean different objects.
  EXPECT_NE(service.Get(), second.Get());
  EXPECT_EQ(S_OK, core->Uninit());
}

using Outer = oxtest::CountingOuter;

TEST(CoreI18NTest, TheReaderClassIsServedAndAggregates) {
  using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  HMODULE lib = LoadLibraryW(L"OxCore.dll");
  ASSERT_NE(nullptr, lib);
  auto getClass =
      reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllGetClassObject")));
  ASSERT_NE(nullptr, getClass);
  comkit::ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, getClass(CLSID_I18NReader, IID_IClassFactory, factory.ReceiveVoid()));

  comkit::ComPtr<II18NReader> plain;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_II18NReader, plain.ReceiveVoid()));
  comkit::ComPtr<ISupportErrorInfo> info;
  ASSERT_EQ(S_OK, plain.As(&info));
  EXPECT_EQ(S_OK, info->InterfaceSupportsErrorInfo(IID_II18NReader));
  EXPECT_EQ(S_FALSE, info->InterfaceSupportsErrorInfo(IID_II18N));

  Outer outer;
  void* p = &outer;
  // COM allows aggregation only when the caller asks for IUnknown, since the outer object needs
  // the inner one's own IUnknown. Asking for II18NReader together with an outer object must
  // therefore be refused.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_II18NReader, &p));
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
  // The inner object must not count a reference on its outer, as the two would then keep each
  // other alive; the count stays at 1.
  EXPECT_EQ(1, outer.refs);
  II18NReader* reader = nullptr;
  ASSERT_EQ(S_OK, outer.QueryInterface(IID_II18NReader, reinterpret_cast<void**>(&reader)));
  EXPECT_EQ(2, outer.refs) << "references go to the outer object";
  EXPECT_EQ(L"id", i18ntest::Text(reader, L"id"));
  IUnknown* identity = nullptr;
  ASSERT_EQ(S_OK, reader->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  // COM identity: asked for IUnknown through the inner interface, the aggregate answers with the
  // outer object.
  EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
  identity->Release();
  reader->Release();
  EXPECT_EQ(1, outer.refs);
  // This is the inner object's own IUnknown, which does not forward to the outer count. It goes
  // last, after the interface pointers got through the aggregate.
  outer.inner->Release();
}

}  // namespace
