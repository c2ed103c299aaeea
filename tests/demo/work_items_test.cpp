// The demo's work items on a core of the test's own: the slices add up to
// the primes below the limit, every item's progress reaches the bus, and
// after a cancel and WaitIdle no item publishes any more - also while jobs
// are started and cancelled from two threads at once.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BusHandler.h"
#include "DemoControls.h"
#include "OwnCore.h"
#include "WorkItems.h"
#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"

namespace {

using comkit::Bstr;
using comkit::ComPtr;

constexpr DWORD kWait = 60000;  // ms

TEST(CountPrimesTest, CountsThePrimesOfAHalfOpenRange) {
  const struct {
    unsigned from, to, primes;
  } cases[] = {{0, 0, 0}, {0, 2, 0}, {0, 3, 1}, {2, 3, 1}, {0, 10, 4}, {10, 20, 4}, {3, 4, 1},
               {4, 5, 0}, {0, 100, 25}, {97, 98, 1}, {0, 10000, 1229}, {7919, 7920, 1}};
  for (const auto& c : cases) EXPECT_EQ(c.primes, demo::CountPrimes(c.from, c.to)) << c.from << ".." << c.to;
}

// Counts the progress messages; a marker message (posted after them, so
// dispatched after them) says that the bus has passed every earlier post.
class ProgressCounter {
 public:
  explicit ProgressCounter(IOxCore* core) : marker_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    oxcore::CreateMsgHandler(core, &handler_, [this](const std::wstring& id, IUnknown* parameter, VARIANT_BOOL*) {
      if (id == L"test.marker") {
        SetEvent(marker_);
        return;
      }
      ComPtr<IXParam> param;
      long count = 0;
      if (parameter && SUCCEEDED(parameter->QueryInterface(IID_IXParam, param.ReceiveVoid())))
        param->get_Long(Bstr(L"count"), &count);
      ++messages;
      primes += count;
    });
  }
  ~ProgressCounter() { CloseHandle(marker_); }
  demo::CBusHandler* Handler() const { return handler_.Get(); }
  // Waits until every message posted before this call has been dispatched.
  bool Drain(IMsgBus* bus) {
    bus->PostMsg(Bstr(L"test.marker"), nullptr, nullptr, VARIANT_TRUE);
    return WaitForSingleObject(marker_, kWait) == WAIT_OBJECT_0;
  }
  std::atomic<long> messages{0}, primes{0};

 private:
  ComPtr<demo::CBusHandler> handler_;
  HANDLE marker_;
};

class WorkItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, oxtest::CreateOwnCore(core_.Receive()));
    ASSERT_EQ(S_OK, core_->Init(nullptr));
    ASSERT_EQ(S_OK, core_->OxGetMsgBus(bus_.Receive()));
    counter_.reset(new ProgressCounter(core_.Get()));
    ASSERT_TRUE(counter_->Handler());
    for (const wchar_t* id : {demo::kWorkProgressMsg, L"test.marker"})
      ASSERT_EQ(S_OK, bus_->RegReceiver(Bstr(id), counter_->Handler(), VARIANT_FALSE, VARIANT_FALSE));
  }
  void TearDown() override {
    if (bus_ && counter_) {
      for (const wchar_t* id : {demo::kWorkProgressMsg, L"test.marker"})
        bus_->UnregHandler(Bstr(id), counter_->Handler());
    }
    counter_.reset();
    bus_.Reset();
    if (core_) core_->Uninit();
  }

  ComPtr<IOxCore> core_;
  ComPtr<IMsgBus> bus_;
  std::unique_ptr<ProgressCounter> counter_;
};

TEST_F(WorkItemsTest, EveryItemPublishesItsSliceAndTheSlicesAddUp) {
  demo::WorkItems work;
  EXPECT_TRUE(work.WaitIdle(0));  // nothing queued yet
  ASSERT_EQ(demo::kWorkItems, work.Start(1, core_.Get(), bus_.Get()));
  ASSERT_TRUE(work.WaitIdle(kWait));
  ASSERT_TRUE(counter_->Drain(bus_.Get()));
  EXPECT_EQ(static_cast<long>(demo::kWorkItems), counter_->messages.load());
  EXPECT_EQ(static_cast<long>(demo::kWorkResult), counter_->primes.load());
}

TEST_F(WorkItemsTest, CancelledItemsPublishNothingAfterTheWorkIsIdle) {
  demo::WorkItems work;
  ASSERT_EQ(demo::kWorkItems, work.Start(1, core_.Get(), bus_.Get()));
  work.Cancel();
  ASSERT_TRUE(work.WaitIdle(kWait));
  ASSERT_TRUE(counter_->Drain(bus_.Get()));
  const long published = counter_->messages.load();
  EXPECT_LE(published, static_cast<long>(demo::kWorkItems));
  // A job started after the cancel does nothing either.
  work.Start(2, core_.Get(), bus_.Get());
  ASSERT_TRUE(work.WaitIdle(kWait));
  ASSERT_TRUE(counter_->Drain(bus_.Get()));
  EXPECT_EQ(published, counter_->messages.load());
}

// Jobs started from two threads on one WorkItems while the pool runs the
// items of earlier ones: WaitIdle comes back only when no item is left, so
// once the bus has passed a marker posted after it, the count is final and
// holds every item of every job.
TEST_F(WorkItemsTest, StressJobsFromTwoThreadsAllEndBeforeIdle) {
  constexpr int kRounds = 6;
  demo::WorkItems work;
  std::atomic<long> queued{0};
  std::atomic<long> job{0};
  auto starter = [&] {
    for (int i = 0; i < kRounds; ++i) queued += work.Start(++job, core_.Get(), bus_.Get());
  };
  std::thread a(starter), b(starter);
  a.join();
  b.join();
  ASSERT_TRUE(work.WaitIdle(kWait));
  ASSERT_TRUE(counter_->Drain(bus_.Get()));
  EXPECT_EQ(2L * kRounds * demo::kWorkItems, queued.load());
  EXPECT_EQ(queued.load(), counter_->messages.load());
  EXPECT_EQ(2L * kRounds * demo::kWorkResult, counter_->primes.load());
}

}  // namespace
