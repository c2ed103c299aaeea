// InlineVector: order, clearing and element lifetimes on both sides of the
// move from inline to heap storage.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "msgbus/InlineVector.h"

namespace {

TEST(InlineVector, KeepsOrderAndLifetimesAcrossTheMoveToTheHeap) {
  const size_t kCounts[] = {0, 1, 3, 4, 5, 9, 20};
  for (size_t count : kCounts) {
    SCOPED_TRACE(count);
    auto alive = std::make_shared<int>(0);
    {
      oxcore::InlineVector<std::shared_ptr<int>, 4> v;
      for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < count; ++i) v.push_back(std::make_shared<int>(static_cast<int>(i)));
        v.push_back(std::shared_ptr<int>(alive));
        ASSERT_EQ(count + 1, v.size());
        EXPECT_FALSE(v.empty());
        std::vector<int> seen;
        for (const auto& p : v) seen.push_back(*p);
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(static_cast<int>(i), seen[i]);
        EXPECT_EQ(alive, v[count]);
        EXPECT_EQ(2, alive.use_count());
        // Cleared and filled again: the second round reuses the storage.
        v.clear();
        EXPECT_TRUE(v.empty());
        EXPECT_EQ(1, alive.use_count());
      }
      v.push_back(std::shared_ptr<int>(alive));
    }
    // The destructor lets go of what is left.
    EXPECT_EQ(1, alive.use_count());
  }
}

}  // namespace
