// Lookups on several threads while another switches the locale: every
// answer is the old or the new locale's text for that id, never anything else.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "I18NTestSupport.h"
#include "TempDir.h"

namespace {

using i18ntest::Bstr;

TEST(ReaderConcurrencyTest, LookupsDuringSwitchesSeeOneLocaleOrTheOther) {
  constexpr int kIds = 300;
  oxtest::TempDir dir;
  for (const wchar_t* locale : {L"en", L"fr"}) {
    i18ntest::Strings strings;
    for (int i = 0; i < kIds; ++i)
      strings.emplace_back(L"id" + std::to_wstring(i), std::wstring(locale) + L" text " + std::to_wstring(i));
    ASSERT_TRUE(i18ntest::WriteLocale(dir.Path(), locale, L"", strings));
  }
  comkit::ComPtr<II18NReader> reader = i18ntest::NewReader();
  ASSERT_EQ(S_OK, reader->Initialize(Bstr(dir.Path())));
  ASSERT_EQ(S_OK, reader->SetLocale(Bstr(L"en")));

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, lookups{0}, sawFr{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      int i = t;
      while (!stop.load()) {
        i = (i * 7 + 13) % kIds;
        const std::wstring id = L"id" + std::to_wstring(i);
        Bstr in(id), out;
        HRESULT hr = reader->get_String(in, out.Receive());
        const std::wstring text = out.Str();
        const std::wstring suffix = L" text " + std::to_wstring(i);
        if (hr != S_OK || (text != L"en" + suffix && text != L"fr" + suffix)) ++bad;
        if (text == L"fr" + suffix) ++sawFr;
        ++lookups;
      }
    });
  }
  // Switch at least 40 times, and on while the readers have not yet run
  // through switches (a loaded machine may start them late); the bound only
  // keeps a broken reader from spinning forever.
  for (int round = 0; round < 40 || ((lookups.load() < 3000 || sawFr.load() == 0) && round < 100000);
       ++round) {
    // Each switch loads a table; the caches are rewritten now and then.
    if (round % 10 == 0) {
      DeleteFileW(dir.File(L"en.dat").c_str());
      DeleteFileW(dir.File(L"fr.dat").c_str());
    }
    EXPECT_EQ(S_OK, reader->SetLocale(Bstr(round % 2 ? L"en" : L"fr")));
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, bad.load());
  EXPECT_GT(sawFr.load(), 0);
}

// Two threads switching one reader crosswise: its locale and table stay a pair.
TEST(ReaderConcurrencyTest, ConcurrentSwitchesLeaveLocaleAndTableTogether) {
  oxtest::TempDir dir;
  ASSERT_TRUE(i18ntest::WriteLocale(dir.Path(), L"a", L"", {{L"which", L"a"}}));
  ASSERT_TRUE(i18ntest::WriteLocale(dir.Path(), L"b", L"", {{L"which", L"b"}}));
  for (int round = 0; round < 10; ++round) {
    comkit::ComPtr<II18NReader> reader = i18ntest::NewReader();
    ASSERT_EQ(S_OK, reader->Initialize(Bstr(dir.Path())));
    std::thread ta([&] {
      for (int i = 0; i < 20; ++i) reader->SetLocale(Bstr(i % 2 ? L"a" : L"b"));
    });
    std::thread tb([&] {
      for (int i = 0; i < 20; ++i) reader->SetLocale(Bstr(i % 2 ? L"b" : L"a"));
    });
    ta.join();
    tb.join();
    // The table answering is the current locale's: asking for that locale
    // again is a no-op, even though its files have changed meanwhile. A
    // reader whose current locale were the other one would load the change.
    const std::wstring now = i18ntest::Text(reader.Get(), L"which");
    ASSERT_TRUE(now == L"a" || now == L"b");
    for (const wchar_t* id : {L"a", L"b"}) {
      DeleteFileW(dir.File(std::wstring(id) + L".dat").c_str());
      ASSERT_TRUE(i18ntest::WriteLocale(dir.Path(), id, L"", {{L"which", std::wstring(id) + L" changed"}}));
    }
    EXPECT_EQ(S_OK, reader->SetLocale(Bstr(now)));
    EXPECT_EQ(now, i18ntest::Text(reader.Get(), L"which"));
    for (const wchar_t* id : {L"a", L"b"}) {
      DeleteFileW(dir.File(std::wstring(id) + L".dat").c_str());
      ASSERT_TRUE(i18ntest::WriteLocale(dir.Path(), id, L"", {{L"which", id}}));
    }
  }
}

}  // namespace
