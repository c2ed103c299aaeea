// A handler's destructor may unregister handlers of any id, and the last
// reference of a handler may go inside a dispatch (a disabled handler whose
// owner let go while the dispatch's snapshot held it). Two threads
// dispatching two ids, each ending such a handler whose destructor
// unregisters from the other id, must not hang: the bus runs no handler code
// under an entry lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "BusTestSupport.h"

namespace {

using bustest::Bstr;
using comkit::ComPtr;

// Holds back a handler dying inside a dispatch until the other one dies too,
// or a while has passed: two such deaths then overlap, each inside its own
// dispatch. A handler dying on the test's thread does not wait.
struct Rendezvous {
  explicit Rendezvous(DWORD testThread) : testThread(testThread) {}
  const DWORD testThread;
  std::atomic<int> arrived{0};
  void Meet() {
    ++arrived;
    if (GetCurrentThreadId() == testThread) return;
    for (int i = 0; i < 200 && arrived.load() < 2; ++i) Sleep(1);
  }
};

// Unregisters `victim` from `otherId` when it dies.
class CrossUnregistering : public oxcore::MsgHandlerBase {
 public:
  CrossUnregistering(IMsgBus* bus, const wchar_t* otherId, IMsgHandler* victim, Rendezvous* rendezvous,
                     std::atomic<int>* done, std::atomic<DWORD>* diedOn)
      : bus_(bus), otherId_(otherId), victim_(victim), rendezvous_(rendezvous), done_(done), diedOn_(diedOn) {}
  ~CrossUnregistering() override {
    diedOn_->store(GetCurrentThreadId());
    rendezvous_->Meet();
    bus_->UnregHandler(otherId_, victim_.Get());
    ++*done_;
  }
  STDMETHODIMP OnMsg(BSTR, BSTR, IUnknown*, IUnknown*, VARIANT_BOOL*) override { return S_OK; }

 private:
  ComPtr<IMsgBus> bus_;
  Bstr otherId_;
  ComPtr<IMsgHandler> victim_;
  Rendezvous* rendezvous_;
  std::atomic<int>* done_;
  std::atomic<DWORD>* diedOn_;
};

class Quiet : public oxcore::MsgHandlerBase {
 public:
  STDMETHODIMP OnMsg(BSTR, BSTR, IUnknown*, IUnknown*, VARIANT_BOOL*) override { return S_OK; }
};

template <class T, class... Args>
ComPtr<T> New(Args&&... args) {
  ComPtr<T> h;
  EXPECT_EQ(S_OK, bustest::CreateHandler(&h, static_cast<Args&&>(args)...));
  return h;
}

TEST(MsgBusLockOrder, CrossUnregisteringDestructorsInTwoDispatchesDoNotHang) {
  constexpr int kRounds = 150;
  constexpr int kFillers = 48;  // disabled handlers after the dying one: a long walk
  const wchar_t* const ids[2] = {L"lock.a", L"lock.b"};
  ComPtr<IMsgBus> bus = bustest::NewBus();
  // The dispatchers never stop sending while the rounds go on.
  std::atomic<bool> stop{false};
  std::atomic<long> sends[2] = {{0}, {0}};
  std::vector<std::thread> dispatchers;
  for (int side = 0; side < 2; ++side) {
    dispatchers.emplace_back([&, side] {
      Bstr id(ids[side]);
      while (!stop.load()) {
        bus->SendMsg(id, nullptr, nullptr);
        ++sends[side];
      }
    });
  }
  std::vector<ComPtr<Quiet>> fillers[2];
  for (int side = 0; side < 2; ++side) {
    Bstr id(ids[side]);
    for (int i = 0; i < kFillers; ++i) {
      fillers[side].push_back(New<Quiet>());
      ASSERT_EQ(S_OK, bus->RegReceiver(id, fillers[side].back().Get(), VARIANT_FALSE, VARIANT_FALSE));
      ASSERT_EQ(S_OK, bus->SetHandlerEnabled(id, fillers[side].back().Get(), VARIANT_FALSE));
    }
  }

  int insideDispatch = 0;  // rounds where both died on the dispatchers' threads
  const DWORD self = GetCurrentThreadId();
  for (int round = 0; round < kRounds; ++round) {
    Rendezvous rendezvous(self);
    std::atomic<int> done{0};
    std::atomic<DWORD> diedOn[2] = {{0}, {0}};
    ComPtr<CrossUnregistering> dying[2];
    for (int side = 0; side < 2; ++side) {
      Bstr id(ids[side]);
      Bstr other(ids[1 - side]);
      ComPtr<Quiet> victim = New<Quiet>();
      ASSERT_EQ(S_OK, bus->RegReceiver(other, victim.Get(), VARIANT_FALSE, VARIANT_FALSE));
      dying[side] = New<CrossUnregistering>(bus.Get(), ids[1 - side], static_cast<IMsgHandler*>(victim.Get()),
                                            &rendezvous, &done, &diedOn[side]);
      ASSERT_EQ(S_OK, bus->RegTopReceiver(id, dying[side].Get(), VARIANT_FALSE, VARIANT_FALSE));
      ASSERT_EQ(S_OK, bus->SetHandlerEnabled(id, dying[side].Get(), VARIANT_FALSE));
    }
    // Both dispatchers are past at least one more walk before the owner lets go.
    const long seen[2] = {sends[0].load(), sends[1].load()};
    ASSERT_TRUE(bustest::WaitFor([&] { return sends[0].load() > seen[0] && sends[1].load() > seen[1]; }));
    dying[0].Reset();
    dying[1].Reset();
    if (!bustest::WaitFor([&] { return done.load() == 2; }, 20000)) {
      // Two threads hold each other's entry lock: nothing can end this process
      // normally any more.
      std::fprintf(stderr, "round %d: the two dispatches hang on each other's entry lock\n", round);
      std::fflush(stderr);
      ADD_FAILURE() << "deadlock";
      TerminateProcess(GetCurrentProcess(), 3);
    }
    if (diedOn[0].load() != self && diedOn[1].load() != self) ++insideDispatch;
  }
  stop = true;
  for (auto& t : dispatchers) t.join();
  std::printf("both handlers died inside a dispatch in %d of %d rounds\n", insideDispatch, kRounds);
  // A handler reached through this module's weak reference is held from
  // the walk to its end, so the rounds meet the case they are about. One
  // reached through another module's is held only for a moment once the
  // lock is left, and dies inside a dispatch seldom.
  if (bustest::kDefaultWeakRefs == bustest::WeakRefSource::kOwn) {
    EXPECT_GT(insideDispatch, 0);
  }
}

}  // namespace
