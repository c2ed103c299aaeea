// Tasks that throw are dropped whatever kind they are (on i686 the throw
// stays in this module, see the public header), and many threads queueing
// at once lose nothing.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TasksDll.h"
#include "oxcore/OxTasks.h"

namespace ot = oxcore::tasks;
using oxtest::Counter;
using oxtest::Dll;
using oxtest::Eventually;
using oxtest::Sentinel;

namespace {

ot::Token g_periodic;  // keeps the periodic cases running until they end themselves

struct ThrowCase {
  const char* label;
  // Queues `task`; true when handed over.
  std::function<bool(const ot::Task&)> queue;
};

class ThrowingTaskTest : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(ThrowingTaskTest, IsDroppedAndTheRuntimeGoesOn) {
  const ThrowCase& c = GetParam();
  Counter ran;
  Sentinel sentinel;
  auto keep = sentinel.Share();
  ASSERT_TRUE(c.queue([&ran, keep] {
    ran.Add();
    throw std::runtime_error("task failed");
  }));
  keep.reset();
  sentinel.Release();
  ASSERT_TRUE(ran.WaitFor(1));
  ASSERT_TRUE(Eventually([&] { return sentinel.Gone(); }));
  EXPECT_EQ(1, ran.Get()) << "dropped, never run again";
  // The same kind of task still works afterwards.
  auto after = std::make_shared<Counter>();  // a periodic task may outlive the test
  ASSERT_TRUE(c.queue([after] { after->Add(); }));
  EXPECT_TRUE(after->WaitFor(1));
  g_periodic.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ThrowingTaskTest,
    ::testing::Values(
        ThrowCase{"gui_sent", [](const ot::Task& t) { return ot::queue_gui_task(0, t, Dll().mainWindow, true); }},
        ThrowCase{"gui_posted", [](const ot::Task& t) { return ot::queue_gui_task(0, t, Dll().mainWindow, false); }},
        ThrowCase{"assist_sent",
                  [](const ot::Task& t) { return ot::queue_gui_task(0, t, Dll().assistWindow, true); }},
        ThrowCase{"work", [](const ot::Task& t) { return ot::queue_work_task(t, false, false); }},
        ThrowCase{"timer", [](const ot::Task& t) { return ot::queue_timer_task(t, 0, false, false); }},
        // A throwing periodic task ends its timer although the token lives.
        ThrowCase{"periodic",
                  [](const ot::Task& t) {
                    g_periodic = ot::queue_timerex_task(t, 2, false);
                    return static_cast<bool>(g_periodic);
                  }}),
    [](const ::testing::TestParamInfo<ThrowCase>& info) { return info.param.label; });

// An empty task given straight to the export (no helper around it): the
// runtime's own catch drops what running it raises.
TEST(EmptyTaskTest, IsDroppedByTheRuntime) {
  auto queue = ot::Export<ot::queue_gui_task_fn>("queue_gui_task");
  auto work = ot::Export<ot::queue_work_task_fn>("queue_work_task");
  auto timer = ot::Export<ot::queue_timer_task_fn>("queue_timer_task");
  ASSERT_TRUE(queue && work && timer);
  ot::Task empty;
  EXPECT_TRUE(queue(0, empty, Dll().mainWindow, true));
  EXPECT_TRUE(queue(0, empty, Dll().mainWindow, false));
  EXPECT_TRUE(work(empty, false, false));
  EXPECT_TRUE(timer(empty, 0, false, false));
  Counter after;
  ASSERT_TRUE(ot::queue_gui_task(0, [&] { after.Add(); }, Dll().mainWindow, false));
  ASSERT_TRUE(ot::queue_work_task([&] { after.Add(); }, false, false));
  EXPECT_TRUE(after.WaitFor(2));
}

// Every kind of task from many threads at once: each runs exactly once.
TEST(TaskStressTest, ManyThreadsQueueingAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 150;
  enum Kind { kMainSent, kMainPosted, kAssistSent, kAssistPosted, kWork, kTimer, kKinds };
  std::atomic<int> runs[kKinds] = {};
  std::atomic<int> handed[kKinds] = {};
  std::atomic<int> wrongThread{0};
  const DWORD mainId = Dll().mainThread->Id();
  const DWORD assistId = GetWindowThreadProcessId(Dll().assistWindow, nullptr);
  Counter all;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        Kind kind = static_cast<Kind>((t + i) % kKinds);
        DWORD expect = (kind == kMainSent || kind == kMainPosted) ? mainId
                       : (kind == kAssistSent || kind == kAssistPosted) ? assistId
                                                                         : 0;
        ot::Task task = [&, kind, expect] {
          if (expect && GetCurrentThreadId() != expect) ++wrongThread;
          ++runs[kind];
          all.Add();
        };
        bool ok = false;
        switch (kind) {
          case kMainSent: ok = ot::queue_gui_task(0, task, Dll().mainWindow, true); break;
          case kMainPosted: ok = ot::queue_gui_task(0, task, Dll().mainWindow, false); break;
          case kAssistSent: ok = ot::queue_gui_task(0, task, Dll().assistWindow, true); break;
          case kAssistPosted: ok = ot::queue_gui_task(0, task, Dll().assistWindow, false); break;
          case kWork: ok = ot::queue_work_task(task, false, false); break;
          case kTimer: ok = ot::queue_timer_task(task, i % 3, false, false); break;
          default: break;
        }
        if (ok) ++handed[kind];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(all.WaitFor(kThreads * kRounds));
  Sleep(50);  // room for a task that would run twice
  for (int k = 0; k < kKinds; ++k) {
    EXPECT_EQ(kThreads * kRounds / kKinds, handed[k].load()) << "kind " << k;
    EXPECT_EQ(handed[k].load(), runs[k].load()) << "kind " << k;
  }
  EXPECT_EQ(0, wrongThread.load());
}

// Periodic timers made and dropped from many threads, on periods shorter
// than their tasks: every closure is removed exactly once and freed.
TEST(TaskStressTest, PeriodicTimersComeAndGo) {
  constexpr int kThreads = 4;
  constexpr int kTimers = 25;
  std::vector<Sentinel> sentinels(kThreads * kTimers);
  std::atomic<int> runs{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTimers; ++i) {
        Sentinel& sentinel = sentinels[t * kTimers + i];
        auto keep = sentinel.Share();
        ot::Token token = ot::queue_timerex_task(
            [&runs, keep] {
              ++runs;
              Sleep(3);
            },
            1 + i % 3, i % 2 == 0);
        keep.reset();
        if (i % 4 != 0) Sleep(i % 7);  // some never fire before their token goes
        token.reset();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (Sentinel& sentinel : sentinels) sentinel.Release();
  for (size_t i = 0; i < sentinels.size(); ++i) {
    EXPECT_TRUE(Eventually([&] { return sentinels[i].Gone(); })) << i;
  }
}

}  // namespace
