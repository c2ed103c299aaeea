// Locks: re-entrance and mutual exclusion under contention, and deletion
// (DeleteLock) that closes the wait object of a lock that had to wait.
#include "base/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace oxcore {
namespace {

// A lock made without debug information, held by this thread while another
// waits for it: the wait makes its wait object.
HANDLE WaitObjectAfterAWait(CRITICAL_SECTION* cs) {
  InitializeCriticalSectionEx(cs, 0, CRITICAL_SECTION_NO_DEBUG_INFO);
  EnterCriticalSection(cs);
  std::atomic<bool> started{false};
  std::thread waiter([&] {
    started = true;
    EnterCriticalSection(cs);
    LeaveCriticalSection(cs);
  });
  while (!started) Sleep(1);
  Sleep(100);  // long enough for the waiter to block
  LeaveCriticalSection(cs);
  waiter.join();
  return cs->LockSemaphore;
}

TEST(CriticalSectionTest, ALockThatWaitedHasItsWaitObjectClosed) {
  CRITICAL_SECTION cs;
  const HANDLE wait = WaitObjectAfterAWait(&cs);
  if (!wait) {
    DeleteLock(&cs);
    GTEST_SKIP() << "this system made no wait object for a lock that waited";
  }
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(wait, &flags)) << "the wait object is not a handle";
  DeleteLock(&cs);
  EXPECT_FALSE(GetHandleInformation(wait, &flags)) << "deleting the lock left its wait object open";
}

TEST(CriticalSectionTest, ALockWithDebugInformationIsDeleted) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  const bool hasDebugInfo =
      cs.DebugInfo && cs.DebugInfo != reinterpret_cast<PRTL_CRITICAL_SECTION_DEBUG>(static_cast<intptr_t>(-1));
  if (!hasDebugInfo) {
    DeleteLock(&cs);
    GTEST_SKIP() << "this system made the lock without debug information";
  }
  // The debug record is linked into the process's list of locks; deleting
  // the lock unlinks and frees it, and leaves no pointer to it.
  DeleteLock(&cs);
  EXPECT_EQ(cs.DebugInfo, nullptr) << "the lock was not deleted";
}

// Threads share one counter under locks that are made, contended, entered
// again by their holder and dropped over and over: every increment counts,
// and dropping a lock that waited or one that never did neither hangs nor
// crashes.
TEST(CriticalSectionTest, ContendedLocksMadeAndDroppedStayExclusive) {
  const int kThreads = 4, kRounds = 200, kIncrements = 200;
  for (int round = 0; round < kRounds; ++round) {
    auto lock = std::make_unique<CriticalSection>();
    long counter = 0;  // guarded by *lock
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kIncrements; ++i) {
          CriticalSectionLock outer(*lock);
          CriticalSectionLock inner(*lock);  // re-entered by its holder
          const long seen = counter;
          if (i % 50 == 0) Sleep(0);  // let the others pile up and wait
          counter = seen + 1;
        }
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(counter, long(kThreads) * kIncrements) << "round " << round;
  }
}

}  // namespace
}  // namespace oxcore
