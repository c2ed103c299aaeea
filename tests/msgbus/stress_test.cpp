// Many threads on one bus: eight publishers sending and posting while other
// threads register, unregister, disable and drop handlers. The run must end
// (no deadlock, no crash) with every message delivered exactly once to each
// handler that stayed registered and enabled, and no handler called on a
// thread after that thread's UnregHandler or disabling returned.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "BusTestSupport.h"

namespace {

using bustest::Bstr;
using comkit::ComPtr;

// Remembers every MsgId it sees; flags calls on its owner thread while the
// owner has it unregistered or disabled.
class Tracked : public oxcore::MsgHandlerBase {
 public:
  STDMETHODIMP OnMsg(BSTR, BSTR MsgId, IUnknown*, IUnknown*, VARIANT_BOOL*) override {
    if (GetCurrentThreadId() == owner.load() && off.load()) lateCalls++;
    if (GetCurrentThreadId() == owner.load()) ownCalls++;
    // Each publisher's ids are unique; the churners repeat theirs.
    std::wstring id = MsgId ? MsgId : L"";
    if (id.compare(0, 8, L"stress.p") != 0) return S_OK;
    std::lock_guard<std::mutex> lock(m);
    if (!seen.insert(id).second) duplicates++;
    return S_OK;
  }
  std::atomic<DWORD> owner{0};
  std::atomic<bool> off{true};
  std::atomic<int> lateCalls{0};
  std::atomic<int> ownCalls{0};
  std::atomic<int> duplicates{0};
  std::mutex m;
  std::set<std::wstring> seen;
};

ComPtr<Tracked> NewTracked() {
  ComPtr<Tracked> t;
  EXPECT_EQ(S_OK, bustest::CreateHandler(&t));
  return t;
}

TEST(MsgBusStress, PublishersAndRegistrationsConcurrently) {
  auto bus = bustest::NewBus();
  Bstr exactId(L"stress.all"), prefix(L"stress."), root(L"stress");
  const int kPublishers = 8, kPerPublisher = 300, kChurners = 3;

  // Registered for the whole run: as receiver under the prefix and as filter
  // (never filtering) under it too, in a second handler.
  auto stable = NewTracked();
  auto stableFilter = NewTracked();
  ASSERT_EQ(S_OK, bus->RegReceiver(prefix, stable.Get(), VARIANT_FALSE, VARIANT_FALSE));
  ASSERT_EQ(S_OK, bus->RegFilter(prefix, stableFilter.Get(), VARIANT_FALSE, VARIANT_FALSE));

  std::atomic<bool> publishing{true};
  std::atomic<int> ownMisses{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kChurners; ++c) {
    threads.emplace_back([&, c] {
      int round = 0;
      while (publishing.load()) {
        ++round;
        // Register, publish on this thread (must arrive), then take it away
        // (unregister or disable) and publish again (must not arrive here).
        auto h = NewTracked();
        h->owner = GetCurrentThreadId();
        BSTR id = (round % 2) ? prefix : exactId;
        HRESULT hr = (round % 3) ? bus->RegReceiver(id, h.Get(), VARIANT_FALSE, VARIANT_FALSE)
                                 : bus->RegTopFilter(id, h.Get(), VARIANT_FALSE, VARIANT_FALSE);
        if (hr != S_OK) {
          ownMisses++;
          continue;
        }
        h->off = false;
        Bstr mine((L"stress.all.c" + std::to_wstring(c) + L"." + std::to_wstring(round)).c_str());
        int before = h->ownCalls.load();
        bus->SendMsg(round % 2 ? static_cast<BSTR>(mine) : static_cast<BSTR>(exactId), nullptr, nullptr);
        if (h->ownCalls.load() != before + 1) ownMisses++;
        switch (round % 4) {
          case 0:
            bus->UnregHandler(id, h.Get());
            h->off = true;
            break;
          case 1:
            bus->SetHandlerEnabled(id, h.Get(), VARIANT_FALSE);
            h->off = true;
            break;
          case 2:
            bus->SetHandlerEnabled(id, h.Get(), VARIANT_FALSE);
            h->off = true;
            bus->UnregHandler(id, h.Get());
            break;
          default:
            // Stays registered and dies at the end of the round; the bus
            // purges it.
            break;
        }
        bus->SendMsg(round % 2 ? static_cast<BSTR>(mine) : static_cast<BSTR>(exactId), nullptr, nullptr);
        if (h->ownCalls.load() != before + (round % 4 == 3 ? 2 : 1)) ownMisses++;
        if (h->lateCalls.load() != 0) ownMisses++;
      }
    });
  }
  // Handlers that die while registered: on the root id (no dot: only
  // exact); under the prefix, where registrations sweep the dead while the
  // publishers' dispatches purge them; under an id never sent, where only
  // the sweeps do.
  Bstr never(L"stress.never");
  threads.emplace_back([&] {
    while (publishing.load()) {
      auto h = NewTracked();
      bus->RegReceiver(root, h.Get(), VARIANT_FALSE, VARIANT_FALSE);
      bus->SendMsg(root, nullptr, nullptr);
      auto underPrefix = NewTracked();
      bus->RegReceiver(prefix, underPrefix.Get(), VARIANT_FALSE, VARIANT_FALSE);
      auto neverSent = NewTracked();
      bus->RegFilter(never, neverSent.Get(), VARIANT_FALSE, VARIANT_FALSE);
    }
  });

  std::atomic<int> sent{0};
  std::vector<std::thread> publishers;
  for (int p = 0; p < kPublishers; ++p) {
    publishers.emplace_back([&, p] {
      for (int i = 0; i < kPerPublisher; ++i) {
        Bstr id((L"stress.p" + std::to_wstring(p) + L"." + std::to_wstring(i)).c_str());
        if (i % 2) bus->PostMsg(id, nullptr, nullptr, VARIANT_FALSE);
        else bus->SendMsg(id, nullptr, nullptr);
        sent++;
      }
    });
  }
  for (auto& t : publishers) t.join();
  publishing = false;
  for (auto& t : threads) t.join();

  // Posted messages drain on the queue thread.
  const size_t total = static_cast<size_t>(kPublishers * kPerPublisher);
  auto published = [&](Tracked* t) {
    std::lock_guard<std::mutex> lock(t->m);
    return t->seen.size();
  };
  EXPECT_TRUE(bustest::WaitFor([&] { return published(stable.Get()) == total; }, 60000));
  EXPECT_TRUE(bustest::WaitFor([&] { return published(stableFilter.Get()) == total; }, 60000));
  EXPECT_EQ(total, published(stable.Get()));
  EXPECT_EQ(total, published(stableFilter.Get()));
  EXPECT_EQ(0, stable->duplicates.load());
  EXPECT_EQ(0, stableFilter->duplicates.load());
  EXPECT_EQ(0, ownMisses.load());
  EXPECT_EQ(static_cast<int>(total), sent.load());
  // Every handler under the id never sent died; no more than a sweep's
  // worth of their records is left.
  std::shared_ptr<oxcore::MsgHandlers> exact;
  std::vector<std::shared_ptr<oxcore::MsgHandlers>> prefixes;
  bustest::Impl(bus.Get())->CollectEntries(L"stress.never", &exact, &prefixes);
  ASSERT_NE(nullptr, exact);
  EXPECT_LE(exact->filters.size(), oxcore::MsgHandlers::kFirstSweep);
}

// Owner-thread guarantees checked by the churners above: a late call would
// have been counted by the handler itself. Run separately for a handler that
// stays alive after being taken away, so late calls can still be seen.
TEST(MsgBusStress, NoCallOnTheUnregisteringThreadAfterUnregHandler) {
  auto bus = bustest::NewBus();
  Bstr id(L"late.x");
  std::atomic<bool> running{true};
  std::vector<std::thread> publishers;
  for (int p = 0; p < 4; ++p)
    publishers.emplace_back([&] {
      while (running.load()) bus->SendMsg(id, nullptr, nullptr);
    });
  std::vector<ComPtr<Tracked>> kept;
  for (int round = 0; round < 300; ++round) {
    auto h = NewTracked();
    h->owner = GetCurrentThreadId();
    ASSERT_EQ(S_OK, bus->RegReceiver(id, h.Get(), VARIANT_FALSE, VARIANT_FALSE));
    h->off = false;
    bus->SendMsg(id, nullptr, nullptr);
    if (round % 2) bus->UnregHandler(id, h.Get());
    else bus->SetHandlerEnabled(id, h.Get(), VARIANT_FALSE);
    h->off = true;
    bus->SendMsg(id, nullptr, nullptr);
    bus->SendMsg(id, nullptr, nullptr);
    EXPECT_EQ(0, h->lateCalls.load());
    EXPECT_EQ(1, h->ownCalls.load());
    if (round % 2 == 0) bus->UnregHandler(id, h.Get());
    kept.push_back(h);
  }
  running = false;
  for (auto& t : publishers) t.join();
}

}  // namespace
