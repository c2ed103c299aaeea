// Names of the runtime's tables: read from "runtime.xml" they share blocks of
// text, and every name keeps its block alive on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/EntryName.h"

namespace oxcore {
namespace {

TEST(EntryName, NamesOfAStoreShareBlocksAndOutliveTheStore) {
  std::vector<EntryName> names;
  std::vector<std::wstring> expected;
  {
    EntryNameStore store;
    // Enough names to fill several blocks, and one long enough for its own.
    for (int i = 0; i < 2000; ++i) expected.push_back(L"Class" + std::to_wstring(i) + L"Name");
    expected.push_back(std::wstring(5000, L'x'));
    expected.push_back(L"");
    for (const std::wstring& e : expected) names.push_back(store.Add(e));
    EXPECT_EQ(names[0].view().data() + names[0].size(), names[1].view().data()) << "next to each other in a block";
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i], std::wstring(names[i])) << i;
    EXPECT_EQ(expected[i].size(), names[i].size());
  }
  EXPECT_TRUE(names.back().empty());
  // A copy keeps the text when the original goes.
  EntryName copy = names[7];
  names.clear();
  EXPECT_EQ(L"Class7Name", std::wstring(copy));
}

TEST(EntryName, ComparesByText) {
  EntryNameStore store;
  const EntryName a = store.Add(L"Alpha");
  EXPECT_EQ(a, EntryName(L"Alpha"));
  EXPECT_EQ(a, EntryName(std::wstring(L"Alpha")));
  EXPECT_NE(a, store.Add(L"Alph"));
  EXPECT_NE(a, EntryName());
  EXPECT_EQ(EntryName(), EntryName(L""));
  EXPECT_EQ(EntryName(static_cast<const wchar_t*>(nullptr)), EntryName());
}

}  // namespace
}  // namespace oxcore
