// Several cores in one process share the xparam.dll bindings: a core's
// Uninit leaves them to the cores still initialised, and Init/Uninit cycles
// of one core never take them from threads working through another.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OwnCore.h"
#include "OxCoreLib.h"
#include "TempDir.h"

namespace {

// One round trip through an XParam object of core: a value set, the tree
// written as XML and read back. S_OK or the first failure.
HRESULT RoundTrip(IOxCore* core) {
  IXParam* x = nullptr;
  HRESULT hr = core->OxCreateXParam(&x);
  if (FAILED(hr)) return hr;
  BSTR name = SysAllocString(L"n");
  BSTR xml = nullptr;
  hr = x->put_Long(name, 7);
  if (SUCCEEDED(hr)) hr = x->ToXmlString(nullptr, nullptr, &xml);
  if (SUCCEEDED(hr)) hr = x->FromXmlString(xml);
  LONG value = 0;
  if (SUCCEEDED(hr)) hr = x->get_Long(name, &value);
  if (SUCCEEDED(hr) && value != 7) hr = E_UNEXPECTED;
  SysFreeString(xml);
  SysFreeString(name);
  x->Release();
  return hr;
}

// The document binding at work: the registry builder writes "default.oxreg".
HRESULT WriteRegFile(IOxCore* core, const oxtest::TempDir& dir) {
  BSTR root = SysAllocString(dir.Path().c_str());
  HRESULT hr = core->OxMakeDefaultRegFile(root);
  SysFreeString(root);
  return hr;
}

class XParamBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, oxtest::CreateOwnCore(&first_));
    ASSERT_EQ(S_OK, oxtest::CreateOwnCore(&second_));
  }
  void TearDown() override {
    for (IOxCore* core : {first_, second_}) {
      if (!core) continue;
      core->Uninit();
      core->Release();
    }
  }
  IOxCore* first_ = nullptr;
  IOxCore* second_ = nullptr;
};

TEST_F(XParamBindingTest, UninitOfOneCoreLeavesTheBindingsToTheOther) {
  // Either core may be the one to go first.
  for (bool secondGoesFirst : {true, false}) {
    SCOPED_TRACE(secondGoesFirst ? "second core goes first" : "first core goes first");
    IOxCore* goes = secondGoesFirst ? second_ : first_;
    IOxCore* stays = secondGoesFirst ? first_ : second_;
    ASSERT_EQ(S_OK, first_->Init(nullptr));
    ASSERT_EQ(S_OK, second_->Init(nullptr));
    ASSERT_EQ(S_OK, goes->Uninit());

    EXPECT_EQ(S_OK, RoundTrip(stays));
    oxtest::TempDir dir;
    EXPECT_EQ(S_OK, WriteRegFile(stays, dir));
    EXPECT_TRUE(oxtest::FileExists(dir.File(L"default.oxreg")));

    // With the last one gone there is no binding.
    ASSERT_EQ(S_OK, stays->Uninit());
    IXParam* none = nullptr;
    EXPECT_EQ(CO_E_NOTINITIALIZED, stays->OxCreateXParam(&none));
    EXPECT_EQ(nullptr, none);
  }
}

TEST_F(XParamBindingTest, ACoreDestroyedWhileInitialisedGivesItsHoldsBack) {
  ASSERT_EQ(S_OK, second_->Init(nullptr));
  EXPECT_EQ(0u, second_->Release());
  second_ = nullptr;
  IXParam* none = nullptr;
  EXPECT_EQ(CO_E_NOTINITIALIZED, first_->OxCreateXParam(&none));
  ASSERT_EQ(S_OK, first_->Init(nullptr));
  EXPECT_EQ(S_OK, RoundTrip(first_));
}

// Threads work through the first core while the second one is initialised
// and uninitialised over and over: no call of theirs may find the binding
// missing.
TEST_F(XParamBindingTest, CyclesOfAnotherCoreNeverInterruptTheBinding) {
  ASSERT_EQ(S_OK, first_->Init(nullptr));
  std::atomic<bool> stop{false};
  std::atomic<long> failures{0};
  std::atomic<long> roundTrips{0};
  std::atomic<HRESULT> firstFailure{S_OK};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back([&] {
      while (!stop.load()) {
        HRESULT hr = RoundTrip(first_);
        if (hr != S_OK) {
          HRESULT none = S_OK;
          firstFailure.compare_exchange_strong(none, hr);
          ++failures;
        }
        ++roundTrips;
      }
    });
  }
  for (int cycle = 0; cycle < 40; ++cycle) {
    EXPECT_EQ(S_OK, second_->Init(nullptr));
    EXPECT_EQ(S_OK, second_->Uninit());
  }
  stop = true;
  for (std::thread& t : workers) t.join();
  EXPECT_LT(0, roundTrips.load());
  EXPECT_EQ(0, failures.load()) << "first failure: 0x" << std::hex << firstFailure.load();
  EXPECT_EQ(S_OK, RoundTrip(first_));
}

}  // namespace
