// Loading a locale's table while its ".dat" is being replaced (a reader of
// another instance writing it, as CreateReaderDat does): the file may be
// there when looked for and gone a moment later. A load must then fall back
// to the ".locale" file, never hand out an empty table.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "I18NTestSupport.h"
#include "TempDir.h"
#include "i18n/LocaleTableLoader.h"

namespace {

using i18ntest::Strings;

TEST(LocaleTableLoader, ADatReplacedWhileLoadingNeverLeavesTheTableEmpty) {
  oxtest::TempDir dir;
  const std::wstring lang = dir.Path() + L"languages\\";
  ASSERT_TRUE(i18ntest::MakeDirectories(lang));
  const Strings strings = {{L"a", L"A text"}, {L"b", L"B text"}};
  ASSERT_TRUE(i18ntest::WriteLocale(lang, L"en", L"", strings));
  ASSERT_TRUE(i18ntest::SetWriteTime(lang + L"en.locale", 0));
  const std::wstring dat = lang + L"en.dat", fresh = lang + L"fresh.dat";
  ASSERT_TRUE(i18ntest::WriteDat(fresh, strings));
  ASSERT_TRUE(i18ntest::SetWriteTime(fresh, 10));
  ASSERT_TRUE(CopyFileW(fresh.c_str(), dat.c_str(), FALSE));

  std::atomic<bool> stop{false};
  std::atomic<int> replaced{0};
  std::thread replacer([&] {
    const std::wstring next = lang + L"next.tmp";
    while (!stop.load()) {
      // Gone for a moment, then back: the window a replace leaves.
      if (!CopyFileW(fresh.c_str(), next.c_str(), FALSE)) continue;
      DeleteFileW(dat.c_str());
      MoveFileExW(next.c_str(), dat.c_str(), MOVEFILE_REPLACE_EXISTING);
      ++replaced;
    }
  });
  int loads = 0, empty = 0;
  for (; loads < 3000; ++loads) {
    oxcore::LoadedLocale loaded = oxcore::LoadLocaleTable(lang, L"en");
    std::size_t length = 0;
    if (!loaded.table || !loaded.table->Find(u"a", &length)) ++empty;
  }
  stop = true;
  replacer.join();
  std::printf("%d loads during %d replaces\n", loads, replaced.load());
  EXPECT_GT(replaced.load(), 0);
  EXPECT_EQ(0, empty) << "loads that handed out a table without the strings";
}

}  // namespace
