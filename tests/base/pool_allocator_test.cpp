// Pooled container nodes: blocks are used again once freed, containers of
// the allocator behave as with std::allocator (swap, move, copy), arrays
// come from the heap, and threads churning one pool never share a block.
#include "base/PoolAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace oxcore {
namespace {

struct Record {
  std::uint64_t key;
  char payload[40];
};

TEST(PoolAllocatorTest, FreedBlocksAreUsedAgainAndLiveOnesNeverShared) {
  PoolAllocator<Record> pool;
  std::set<Record*> live;
  std::vector<Record*> taken;
  for (int i = 0; i < 5000; ++i) {
    Record* r = pool.allocate(1);
    ASSERT_TRUE(live.insert(r).second) << "a live block handed out twice";
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(r) % alignof(std::max_align_t), 0u);
    taken.push_back(r);
  }
  // Half given back: the next takes are exactly those blocks.
  std::set<Record*> freed;
  for (size_t i = 0; i < taken.size(); i += 2) {
    freed.insert(taken[i]);
    live.erase(taken[i]);
    pool.deallocate(taken[i], 1);
  }
  for (size_t i = 0; i < freed.size(); ++i) {
    Record* r = pool.allocate(1);
    EXPECT_EQ(freed.count(r), 1u) << "a fresh block while freed ones wait";
    EXPECT_TRUE(live.insert(r).second);
  }
  for (Record* r : live) pool.deallocate(r, 1);
}

TEST(PoolAllocatorTest, ArraysComeFromTheHeap) {
  PoolAllocator<Record> pool;
  Record* many = pool.allocate(3);
  many[2].key = 7;  // the whole array is usable
  Record* one = pool.allocate(1);
  EXPECT_TRUE(one < many || one >= many + 3);
  pool.deallocate(one, 1);
  pool.deallocate(many, 3);
  EXPECT_THROW(pool.allocate(static_cast<size_t>(-1) / 2), std::bad_alloc);
}

using PooledMap = std::map<int, std::string, std::less<int>, PoolAllocator<std::pair<const int, std::string>>>;

TEST(PoolAllocatorTest, ContainersSwapMoveAndCopyAsUsual) {
  PooledMap a, b;
  for (int i = 0; i < 1000; ++i) a.emplace(i, std::string(20, static_cast<char>('a' + i % 26)));
  b.emplace(-1, "other");
  a.swap(b);
  ASSERT_EQ(b.size(), 1000u);
  ASSERT_EQ(a.size(), 1u);
  PooledMap c(std::move(b));
  PooledMap d = c;
  c.clear();
  ASSERT_EQ(d.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(d.at(i), std::string(20, static_cast<char>('a' + i % 26)));
  EXPECT_EQ(a.at(-1), "other");
}

// Threads insert and erase in maps of their own sharing one pool; a block
// handed to two threads at once would corrupt a map or its values.
TEST(PoolAllocatorTest, ThreadsChurningOnePoolKeepTheirOwnNodes) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> broken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &broken] {
      PooledMap mine;
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 200; ++i) mine.emplace(i, std::to_string(t * 1000000 + i));
        for (int i = 0; i < 200; i += 2) mine.erase(i);
        for (const auto& entry : mine) {
          if (entry.second != std::to_string(t * 1000000 + entry.first)) ++broken;
        }
        mine.clear();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(broken.load(), 0);
}

}  // namespace
}  // namespace oxcore
