// The bus behind the core: served by OxCore.dll's class table (plain and
// aggregated), obtained by Init as the MsgBus instance of empty name and
// released by Uninit.
#include <gtest/gtest.h>

#include "BusTestSupport.h"
#include "CountingOuter.h"
#include "OwnCore.h"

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

  Outer outer;
  ComPtr<IUnknown> inner;
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IMsgBus, inner.ReceiveVoid()));
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, inner.ReceiveVoid()));
  outer.inner = inner.Get();
  ComPtr<IMsgBus> viaOuter;
  ASSERT_EQ(S_OK, outer.QueryInterface(IID_IMsgBus, viaOuter.ReceiveVoid()));
  ComPtr<IUnknown> identity;
  ASSERT_EQ(S_OK, viaOuter->QueryInterface(IID_IUnknown, identity.ReceiveVoid()));
  EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.Get());
  EXPECT_EQ(S_OK, viaOuter->SendMsg(id, nullptr, nullptr));
  identity.Reset();
  viaOuter.Reset();
  outer.inner = nullptr;
  inner.Reset();
  EXPECT_EQ(1, outer.refs);
}

TEST(MsgBusClass, InitObtainsTheBusAndUninitKeepsIt) {
  ComPtr<IOxCore> core;
  ASSERT_EQ(S_OK, oxtest::CreateOwnCore(core.Receive()));
  ComPtr<IMsgBus> bus;
  EXPECT_EQ(CO_E_NOTINITIALIZED, core->OxGetMsgBus(bus.Receive()));
  ASSERT_EQ(S_OK, core->Init(nullptr));
  ASSERT_EQ(S_OK, core->OxGetMsgBus(bus.Receive()));
  ASSERT_TRUE(bus);
  // The bus is the MsgBus instance of the empty name.
  ComPtr<IMsgBus> instance;
  ASSERT_EQ(S_OK, core->OxGetInstance(const_cast<CLSID*>(&CLSID_MsgBus), nullptr, const_cast<IID*>(&IID_IMsgBus),
                                      instance.ReceiveVoid()));
  EXPECT_EQ(bus.Get(), instance.Get());
  instance.Reset();
  ASSERT_EQ(S_OK, core->Uninit());
  // The core keeps its bus across Uninit: the same object is handed out.
  ComPtr<IMsgBus> after;
  ASSERT_EQ(S_OK, core->OxGetMsgBus(after.Receive()));
  EXPECT_EQ(bus.Get(), after.Get());
  after.Reset();
  // The test's reference and the core's.
  bus->AddRef();
  EXPECT_EQ(2u, bus->Release());

  // A later Init obtains a new bus and lets the kept one go.
  ASSERT_EQ(S_OK, core->Init(nullptr));
  ASSERT_EQ(S_OK, core->OxGetMsgBus(after.Receive()));
  EXPECT_NE(bus.Get(), after.Get());
  bus->AddRef();
  EXPECT_EQ(1u, bus->Release());
  EXPECT_EQ(S_OK, core->Uninit());
}

}  // namespace
