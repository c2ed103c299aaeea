// The bus served by OxCore.dll's class table delivers, plain and aggregated
// (its interfaces, aggregation rules and the core's Init and Uninit are in
// tests/core's class and service tables).
#include <gtest/gtest.h>

#include "BusTestSupport.h"
#include "CountingOuter.h"

namespace {

using comkit::ComPtr;

ComPtr<IClassFactory> BusFactory() {
  HMODULE lib = LoadLibraryW(L"OxCore.dll");
  EXPECT_NE(nullptr, lib);
  auto getClass = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
      reinterpret_cast<void*>(GetProcAddress(lib, "DllGetClassObject")));
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(S_OK, getClass(CLSID_MsgBus, IID_IClassFactory, factory.ReceiveVoid()));
  return factory;
}

using Outer = oxtest::CountingOuter;

TEST(MsgBusClass, ServedPlainAndAggregated) {
  auto factory = BusFactory();
  ASSERT_TRUE(factory);
  ComPtr<IMsgBus> bus;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IMsgBus, bus.ReceiveVoid()));
  bustest::CallLog log;
  auto r = bustest::NewRecorder(L"r", &log);
  bustest::Bstr id(L"ox.class");
  ASSERT_EQ(S_OK, bus->RegReceiver(id, r.Get(), VARIANT_FALSE, VARIANT_FALSE));
  EXPECT_EQ(S_OK, bus->SendMsg(id, nullptr, nullptr));
  EXPECT_EQ(std::vector<std::wstring>{L"r:ox.class:ox.class"}, log.Calls());

  // Aggregated, it delivers through the outer object's interface.
  Outer outer;
  ComPtr<IUnknown> inner;
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, inner.ReceiveVoid()));
  outer.inner = inner.Get();
  ComPtr<IMsgBus> viaOuter;
  ASSERT_EQ(S_OK, outer.QueryInterface(IID_IMsgBus, viaOuter.ReceiveVoid()));
  ASSERT_EQ(S_OK, viaOuter->RegReceiver(id, r.Get(), VARIANT_FALSE, VARIANT_FALSE));
  EXPECT_EQ(S_OK, viaOuter->SendMsg(id, nullptr, nullptr));
  EXPECT_EQ((std::vector<std::wstring>{L"r:ox.class:ox.class", L"r:ox.class:ox.class"}), log.Calls());
  viaOuter.Reset();
  outer.inner = nullptr;
  inner.Reset();
  EXPECT_EQ(1, outer.refs);
}

}  // namespace
