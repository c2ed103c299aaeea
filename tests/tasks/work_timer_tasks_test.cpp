// Work items, one-shot timers and periodic timers through OxCore.dll's
// exports: each runs where and as often as it should, and its closure (the
// runtime's copy of the task) is freed afterwards.
#include <windows.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "TasksDll.h"
#include "oxcore/OxTasks.h"

namespace ot = oxcore::tasks;
using oxtest::Counter;
using oxtest::Eventually;
using oxtest::Sentinel;

namespace {

struct WorkCase {
  const char* label;
  bool longFunction;
  bool ioThread;
};

class WorkTaskTest : public ::testing::TestWithParam<WorkCase> {};

TEST_P(WorkTaskTest, RunsOnceOnAPoolThread) {
  const WorkCase& c = GetParam();
  Counter ran;
  std::atomic<DWORD> thread{0};
  Sentinel sentinel;
  auto keep = sentinel.Share();
  ASSERT_TRUE(ot::queue_work_task([&, keep] { thread = GetCurrentThreadId(); ran.Add(); }, c.longFunction,
                                  c.ioThread));
  keep.reset();
  sentinel.Release();
  ASSERT_TRUE(ran.WaitFor(1));
  EXPECT_NE(GetCurrentThreadId(), thread.load());
  EXPECT_TRUE(Eventually([&] { return sentinel.Gone(); }));
  EXPECT_EQ(1, ran.Get());
}

TEST_P(WorkTaskTest, OneShotTimerFiresOnce) {
  const WorkCase& c = GetParam();
  for (DWORD due : {0u, 15u}) {
    Counter ran;
    Sentinel sentinel;
    auto keep = sentinel.Share();
    ASSERT_TRUE(ot::queue_timer_task([&ran, keep] { ran.Add(); }, due, c.longFunction, c.ioThread)) << due;
    keep.reset();
    sentinel.Release();
    ASSERT_TRUE(ran.WaitFor(1)) << due;
    // Freed after its one run; a second firing would have had to come first.
    EXPECT_TRUE(Eventually([&] { return sentinel.Gone(); })) << due;
    Sleep(50);
    EXPECT_EQ(1, ran.Get()) << due;
  }
}

INSTANTIATE_TEST_SUITE_P(Flags, WorkTaskTest,
                         ::testing::Values(WorkCase{"plain", false, false}, WorkCase{"long", true, false},
                                           WorkCase{"io", false, true}, WorkCase{"long_io", true, true}),
                         [](const ::testing::TestParamInfo<WorkCase>& info) { return info.param.label; });

class PeriodicTaskTest : public ::testing::TestWithParam<bool> {};

TEST_P(PeriodicTaskTest, RunsWhileTheTokenLivesAndIsFreedAfter) {
  Counter ran;
  Sentinel sentinel;
  auto keep = sentinel.Share();
  ot::Token token = ot::queue_timerex_task([&ran, keep] { ran.Add(); }, 5, GetParam());
  keep.reset();
  sentinel.Release();
  ASSERT_TRUE(token);
  EXPECT_EQ(0u, *token);
  EXPECT_EQ(1, token.use_count()) << "the caller's copy is the only strong one";
  ASSERT_TRUE(ran.WaitFor(3));
  ot::Token copy = token;
  token.reset();
  ASSERT_TRUE(ran.WaitFor(ran.Get() + 2)) << "a remaining copy keeps it running";
  copy.reset();
  ASSERT_TRUE(Eventually([&] { return sentinel.Gone(); })) << "removed and freed after the last copy";
  const int last = ran.Get();
  Sleep(50);
  EXPECT_EQ(last, ran.Get());
}

TEST_P(PeriodicTaskTest, DiscardedTokenNeverRuns) {
  Counter ran;
  Sentinel sentinel;
  auto keep = sentinel.Share();
  // Released at once; the period is long enough that no first firing can
  // come before that on a loaded machine (it would rightly run the task).
  EXPECT_TRUE(ot::queue_timerex_task([&ran, keep] { ran.Add(); }, 250, GetParam()));
  keep.reset();
  sentinel.Release();
  ASSERT_TRUE(Eventually([&] { return sentinel.Gone(); }));
  EXPECT_EQ(0, ran.Get());
}

// A task four times slower than its period: however the system schedules
// the firings, the task never runs twice at once. Measures the largest
// number of firings inside it at one time.
TEST_P(PeriodicTaskTest, SlowFiringsNeverOverlap) {
  constexpr int kFirings = 12;
  std::atomic<int> inside{0}, most{0};
  Counter ran;
  Sentinel sentinel;
  auto keep = sentinel.Share();
  ot::Token token = ot::queue_timerex_task(
      [&inside, &most, &ran, keep] {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        Sleep(20);
        --inside;
        ran.Add();
      },
      5, GetParam());
  keep.reset();
  sentinel.Release();
  ASSERT_TRUE(token);
  EXPECT_TRUE(ran.WaitFor(kFirings));
  token.reset();
  // The task refers to this frame: wait until no firing can reach it.
  ASSERT_TRUE(Eventually([&] { return sentinel.Gone(); }));
  EXPECT_GE(ran.Get(), kFirings);
  EXPECT_EQ(1, most.load()) << "firings running at once";
  EXPECT_EQ(0, inside.load());
}

INSTANTIATE_TEST_SUITE_P(LongFunction, PeriodicTaskTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "long" : "plain");
                         });

TEST(PeriodicTaskTest, ZeroIntervalIsRefused) {
  bool ran = false;
  EXPECT_FALSE(ot::queue_timerex_task([&] { ran = true; }, 0, false));
  Sleep(20);
  EXPECT_FALSE(ran);
}

// Longer firings than the period: whatever the pool does with them, the
// removal happens once and no firing uses a freed closure.
TEST(PeriodicTaskTest, SlowTaskOnAShortPeriodIsRemovedOnce) {
  for (int round = 0; round < 5; ++round) {
    Counter ran;
    Sentinel sentinel;
    auto keep = sentinel.Share();
    ot::Token token = ot::queue_timerex_task(
        [&ran, keep] {
          ran.Add();
          Sleep(20);
        },
        1, false);
    keep.reset();
    sentinel.Release();
    ASSERT_TRUE(token);
    ASSERT_TRUE(ran.WaitFor(2));
    token.reset();
    ASSERT_TRUE(Eventually([&] { return sentinel.Gone(); })) << round;
  }
}

TEST(FreeUnusedLibrariesTest, AlwaysTrue) {
  EXPECT_TRUE(ot::freeunusedlibraries());
  EXPECT_TRUE(ot::freeunusedlibraries());
}

}  // namespace
