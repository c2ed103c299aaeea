// String readers: arguments, inheritance chains, the ".dat" cache and its
// freshness by file times, invalid caches, and the runtime library's path.
#include <windows.h>

#include <gtest/gtest.h>

#include "I18NTestSupport.h"
#include "TempDir.h"
#include "i18n/BinLocaleDetails.h"
#include "i18n/LocaleTableLoader.h"

namespace {

using i18ntest::Bstr;
using i18ntest::NewReader;
using i18ntest::SetWriteTime;
using i18ntest::Text;
using i18ntest::WriteDat;
using i18ntest::WriteLocale;

// Reads a ".dat" back as a list of its strings.
i18ntest::Strings DatStrings(const std::wstring& path) {
  // A file that cannot be read gives an empty list, so a test comparing with a non-empty list
  // fails instead of stopping here.
  i18ntest::Strings out;
  oxcore::SBinLocaleDetails t;
  if (!t.Read(path)) return out;
  for (std::int32_t i = 0; i < t.count; ++i) {
    std::uint32_t off = 0;
    // The table starts with one 4-byte offset per string, counted from the start of the table;
    // memcpy reads it without asking for alignment.
    memcpy(&off, t.table + 4 * i, 4);
    // Key and value lie one after the other, each ended by a NUL. For the key "k" the value starts
    // two characters after the key.
    const wchar_t* key = reinterpret_cast<const wchar_t*>(t.table + off);
    out.emplace_back(key, key + wcslen(key) + 1);
    out.back().second = std::wstring(key + wcslen(key) + 1);
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so temp_ is a fresh directory every time and no
// ".dat" is carried over from another test.
class ReaderTest : public ::testing::Test {
 protected:
  // A reader on dir, switched to locale.
  comkit::ComPtr<II18NReader> Reader(const std::wstring& dir, const wchar_t* locale) {
    // The directory has to be set before the locale, because SetLocale loads from it. EXPECT is
    // used since the ASSERT macros cannot stand in a function that returns a value; a failed call
    // is reported and the reader is returned all the same.
    comkit::ComPtr<II18NReader> r = NewReader();
    EXPECT_EQ(S_OK, r->Initialize(Bstr(dir)));
    EXPECT_EQ(S_OK, r->SetLocale(Bstr(locale)));
    return r;
  }
  oxtest::TempDir temp_;
};

TEST_F(ReaderTest, ANewReaderAnswersIdsWithThemselves) {
  comkit::ComPtr<II18NReader> r = NewReader();
  // The result starts as S_OK so that the S_FALSE below can only come from the lookup: S_FALSE
  // marks an id without a string.
  HRESULT hr = S_OK;
  EXPECT_EQ(L"some.id", Text(r.Get(), L"some.id", &hr));
  EXPECT_EQ(S_FALSE, hr);
  // The full length of the id comes back, NULs included.
  Bstr withNul(std::wstring(L"a\0b", 3)), out;
  EXPECT_EQ(S_FALSE, r->get_String(withNul, out.Receive()));
  EXPECT_EQ(std::wstring(L"a\0b", 3), out.Str());
  Bstr empty;
  // A null id counts as the empty id. The answer is a real BSTR of length zero and not a null
  // pointer.
  EXPECT_EQ(S_FALSE, r->get_String(nullptr, empty.Receive()));
  EXPECT_EQ(L"", empty.Str());
  EXPECT_NE(nullptr, static_cast<BSTR>(empty));
}

TEST_F(ReaderTest, ArgumentsAreChecked) {
  comkit::ComPtr<II18NReader> r = NewReader();
  EXPECT_EQ(E_POINTER, r->get_String(Bstr(L"x"), nullptr));
  BSTR filled = SysAllocString(L"held");
  BSTR slot = filled;
  // An out slot must be null on entry. A filled one is refused and left as it was, so the caller
  // still owns its string and frees it below.
  EXPECT_EQ(E_INVALIDARG, r->get_String(Bstr(L"x"), &slot));
  EXPECT_EQ(filled, slot);
  SysFreeString(filled);
  EXPECT_EQ(E_POINTER, r->Initialize(nullptr));
  EXPECT_EQ(E_POINTER, r->SetLocale(nullptr));
}

TEST_F(ReaderTest, InitializeSetsTheDirectoryOnce) {
  WriteLocale(temp_.Path(), L"en", L"", {{L"k", L"first dir"}});
  oxtest::TempDir other;
  WriteLocale(other.Path(), L"en", L"", {{L"k", L"second dir"}});
  comkit::ComPtr<II18NReader> r = NewReader();
  EXPECT_EQ(S_OK, r->Initialize(Bstr(L"")));
  EXPECT_EQ(S_OK, r->Initialize(Bstr(temp_.Path()))) << "an empty directory does not count";
  // S_FALSE tells that a directory was already set; the first one stays in use, as the lookup at
  // the end shows.
  EXPECT_EQ(S_FALSE, r->Initialize(Bstr(other.Path())));
  EXPECT_EQ(S_OK, r->SetLocale(Bstr(L"en")));
  EXPECT_EQ(L"first dir", Text(r.Get(), L"k"));
}

TEST_F(ReaderTest, InheritedStringsMergeAndLandInTheDat) {
  // Locale "a" inherits "b". Id 1 is in both and the nearer file wins with A1, id 2 comes from "b"
  // alone, and id 3 is in neither and comes back as itself.
  WriteLocale(temp_.Path(), L"a", L"b", {{L"1", L"A1"}});
  WriteLocale(temp_.Path(), L"b", L"", {{L"1", L"B1"}, {L"2", L"B2"}});
  comkit::ComPtr<II18NReader> r = Reader(temp_.Path(), L"a");
  HRESULT hr = S_FALSE;
  EXPECT_EQ(L"A1", Text(r.Get(), L"1", &hr));
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(L"B2", Text(r.Get(), L"2"));
  EXPECT_EQ(L"3", Text(r.Get(), L"3", &hr));
  EXPECT_EQ(S_FALSE, hr);
  // The list is compared with its order. The ".dat" holds the merged strings, so a later load from
  // it needs no look at the inherited file.
  EXPECT_EQ((i18ntest::Strings{{L"1", L"A1"}, {L"2", L"B2"}}), DatStrings(temp_.File(L"a.dat")));
  EXPECT_FALSE(oxtest::FileExists(temp_.File(L"b.dat"))) << "only the requested locale is stored";
}

TEST_F(ReaderTest, WithinAFileTheFirstStringOfAnIdCounts) {
  WriteLocale(temp_.Path(), L"d", L"", {{L"x", L"first"}, {L"x", L"second"}});
  // The same rule as along a chain: what was found first for an id is kept, and a later string
  // does not replace it.
  EXPECT_EQ(L"first", Text(Reader(temp_.Path(), L"d").Get(), L"x"));
}

TEST_F(ReaderTest, ChainsStopAtSixFilesAndCyclesEndThere) {
  // c0 inherits c1 ... c5 inherits c6: c6 is the seventh file and is not read.
  for (int i = 0; i < 7; ++i)
    WriteLocale(temp_.Path(), L"c" + std::to_wstring(i), i < 6 ? L"c" + std::to_wstring(i + 1) : L"",
                {{L"s" + std::to_wstring(i), L"from c" + std::to_wstring(i)}, {L"shared", L"c" + std::to_wstring(i)}});
  comkit::ComPtr<II18NReader> r = Reader(temp_.Path(), L"c0");
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    HRESULT hr = S_OK;
    std::wstring id = L"s" + std::to_wstring(i);
    Text(r.Get(), id.c_str(), &hr);
    // The result code alone tells whether the file was read: s5 is in the sixth file and gives
    // S_OK, s6 is in the seventh and gives S_FALSE.
    EXPECT_EQ(i < 6 ? S_OK : S_FALSE, hr);
  }
  // All the files define "shared", so this shows that inherited files only fill gaps and do not
  // overwrite.
  EXPECT_EQ(L"c0", Text(r.Get(), L"shared"));

  struct Case {
    const wchar_t* requested;
    const wchar_t* shared;
  };
  // x and y inherit each other, so the chain has no natural end. Started from either side, the
  // load must finish, hold the strings of both files and prefer the one asked for.
  oxtest::TempDir cycle;
  WriteLocale(cycle.Path(), L"x", L"y", {{L"shared", L"X"}, {L"onlyx", L"X only"}});
  WriteLocale(cycle.Path(), L"y", L"x", {{L"shared", L"Y"}, {L"onlyy", L"Y only"}});
  for (const Case& c : {Case{L"x", L"X"}, Case{L"y", L"Y"}}) {
    SCOPED_TRACE(i18ntest::Utf8(c.requested));
    comkit::ComPtr<II18NReader> cr = Reader(cycle.Path(), c.requested);
    EXPECT_EQ(c.shared, Text(cr.Get(), L"shared")) << "the requested locale wins";
    EXPECT_EQ(L"X only", Text(cr.Get(), L"onlyx"));
    EXPECT_EQ(L"Y only", Text(cr.Get(), L"onlyy"));
  }
}

TEST_F(ReaderTest, ADatWithoutItsLocaleIsUsedWhateverItsAge) {
  ASSERT_TRUE(WriteDat(temp_.File(L"a.dat"), {{L"k", L"from dat"}}));
  // There is no a.locale to compare with, so even the lowest time used in these tests does not
  // make the ".dat" stale.
  ASSERT_TRUE(SetWriteTime(temp_.File(L"a.dat"), 0));
  EXPECT_EQ(L"from dat", Text(Reader(temp_.Path(), L"a").Get(), L"k"));
}

TEST_F(ReaderTest, NothingToLoadLeavesAnEmptyTableAndNoFile) {
  comkit::ComPtr<II18NReader> r = Reader(temp_.Path(), L"none");
  // Starting from S_OK makes sure that S_FALSE is set by the lookup: the locale was accepted, yet
  // it holds no strings.
  HRESULT hr = S_OK;
  EXPECT_EQ(L"k", Text(r.Get(), L"k", &hr));
  EXPECT_EQ(S_FALSE, hr);
  EXPECT_FALSE(oxtest::FileExists(temp_.File(L"none.dat")));
  // An invalid ".dat" without a ".locale" to rebuild from gives no strings.
  ASSERT_TRUE(oxtest::WriteTextFile(temp_.File(L"bad.dat"), "not a table"));
  EXPECT_EQ(L"k", Text(Reader(temp_.Path(), L"bad").Get(), L"k", &hr));
  EXPECT_EQ(S_FALSE, hr);
}

// Which file answers, by the times of the ".dat", the ".locale", the
// inherited file and the runtime library beside the language folder.
TEST_F(ReaderTest, FreshnessFollowsFileTimesInWholeSeconds) {
  // The numbers are times in seconds for SetWriteTime; only their order matters.
  struct Case {
    const char* name;
    int dat, locale, parent;
    int runtime;  // -1: no runtime library
    bool invalidDat;
    const wchar_t* expected;
  };
  // The ".dat" answers when it is valid and not older than its own ".locale" or the runtime
  // library. With dat 30 and locale 20, a library at 40 forces a rebuild while one at 30 or 25
  // does not. The inherited file does not count: at 40 it is newer than the dat, which is still
  // used.
  const Case cases[] = {
      {"dat older than its locale", 10, 20, 0, -1, false, L"xml"},
      {"dat in the same second", 20, 20, 0, -1, false, L"dat"},
      {"dat newer", 30, 20, 0, -1, false, L"dat"},
      {"only the inherited file is newer", 30, 20, 40, -1, false, L"dat"},
      {"runtime library newer than the dat", 30, 20, 0, 40, false, L"xml"},
      {"runtime library older", 30, 20, 0, 25, false, L"dat"},
      {"runtime library in the same second", 30, 20, 0, 30, false, L"dat"},
      {"invalid dat newer than its locale", 30, 20, 0, -1, true, L"xml"},
  };
  // Without a runtime library beside the folder, "oxcore.dll" is looked for
  // in the current directory: make that one without it.
  wchar_t savedCwd[MAX_PATH];
  // The current directory belongs to the whole process, so it is put back at the end; Windows also
  // does not remove a directory that is some process's current one.
  GetCurrentDirectoryW(MAX_PATH, savedCwd);
  ASSERT_TRUE(SetCurrentDirectoryW(temp_.Path().c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, or the ".dat" and the library of the case before would decide
    // this one.
    oxtest::TempDir app;
    const std::wstring dir = app.Path() + L"languages\\";
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    ASSERT_TRUE(WriteLocale(dir, L"a", L"p", {{L"k", L"xml"}}));
    ASSERT_TRUE(WriteLocale(dir, L"p", L"", {{L"parent", L"p"}}));
    if (c.invalidDat)
      ASSERT_TRUE(oxtest::WriteTextFile(dir + L"a.dat", std::string(40, 'x')));
    else
      ASSERT_TRUE(WriteDat(dir + L"a.dat", {{L"k", L"dat"}}));
    // The times are set after the files are written, since writing stamps a file with the present
    // time.
    ASSERT_TRUE(SetWriteTime(dir + L"a.dat", c.dat));
    ASSERT_TRUE(SetWriteTime(dir + L"a.locale", c.locale));
    ASSERT_TRUE(SetWriteTime(dir + L"p.locale", c.parent));
    if (c.runtime >= 0) {
      // The text file is no loadable library; it only has to exist and carry a write time. Windows
      // ignores case in file names, so it is found as "oxcore.dll" too.
      ASSERT_TRUE(oxtest::WriteTextFile(app.File(L"OxCore.dll"), "stand-in"));
      ASSERT_TRUE(SetWriteTime(app.File(L"OxCore.dll"), c.runtime));
    }
    comkit::ComPtr<II18NReader> r = Reader(dir, L"a");
    EXPECT_EQ(c.expected, Text(r.Get(), L"k"));
    if (std::wstring(c.expected) == L"xml") {
      // The inherited string is in the rebuilt file as well, although the inherited file's time
      // had no part in the decision.
      EXPECT_EQ((i18ntest::Strings{{L"k", L"xml"}, {L"parent", L"p"}}), DatStrings(dir + L"a.dat"))
          << "a rebuild rewrites the dat";
    }
  }
  SetCurrentDirectoryW(savedCwd);
}

TEST_F(ReaderTest, AnEditedLocaleIsRebuiltOnItsNextLoad) {
  WriteLocale(temp_.Path(), L"a", L"", {{L"k", L"v1"}});
  WriteLocale(temp_.Path(), L"b", L"", {{L"k", L"b"}});
  comkit::ComPtr<II18NReader> r = Reader(temp_.Path(), L"a");
  EXPECT_EQ(L"v1", Text(r.Get(), L"k"));
  // The load above has just written a.dat with the present time. Times 100 and 200 make the edited
  // ".locale" clearly newer, however fast the test runs.
  ASSERT_TRUE(SetWriteTime(temp_.File(L"a.dat"), 100));
  WriteLocale(temp_.Path(), L"a", L"", {{L"k", L"v2"}});
  ASSERT_TRUE(SetWriteTime(temp_.File(L"a.locale"), 200));
  // The same id again does nothing.
  EXPECT_EQ(S_OK, r->SetLocale(Bstr(L"a")));
  EXPECT_EQ(L"v1", Text(r.Get(), L"k"));
  // A switch away and back loads again.
  EXPECT_EQ(S_OK, r->SetLocale(Bstr(L"b")));
  EXPECT_EQ(L"b", Text(r.Get(), L"k"));
  EXPECT_EQ(S_OK, r->SetLocale(Bstr(L"a")));
  EXPECT_EQ(L"v2", Text(r.Get(), L"k"));
  EXPECT_EQ((i18ntest::Strings{{L"k", L"v2"}}), DatStrings(temp_.File(L"a.dat")));
  // So does a new reader.
  WriteLocale(temp_.Path(), L"a", L"", {{L"k", L"v3"}});
  // The rebuild for v2 stamped the ".dat" anew, so both times are set again, with the ".locale"
  // ahead.
  ASSERT_TRUE(SetWriteTime(temp_.File(L"a.dat"), 300));
  ASSERT_TRUE(SetWriteTime(temp_.File(L"a.locale"), 400));
  EXPECT_EQ(L"v3", Text(Reader(temp_.Path(), L"a").Get(), L"k"));
}

TEST_F(ReaderTest, AReaderWithoutDirectoryUsesTheCurrentDirectory) {
  WriteLocale(temp_.Path(), L"cwd", L"", {{L"k", L"here"}});
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(temp_.Path().c_str()));
  comkit::ComPtr<II18NReader> r = NewReader();
  EXPECT_EQ(S_OK, r->SetLocale(Bstr(L"cwd")));
  // SetLocale has already loaded the table, so the lookup below no longer depends on the current
  // directory.
  SetCurrentDirectoryW(saved);
  EXPECT_EQ(L"here", Text(r.Get(), L"k"));
}

TEST_F(ReaderTest, ALocaleSetBeforeTheDirectoryLoadsAgainOnceItIsSet) {
  WriteLocale(temp_.Path(), L"en", L"", {{L"k", L"from the directory"}});
  comkit::ComPtr<II18NReader> r = NewReader();
  EXPECT_EQ(S_OK, r->SetLocale(Bstr(L"en")));
  EXPECT_EQ(L"k", Text(r.Get(), L"k")) << "no directory yet";
  EXPECT_EQ(S_OK, r->Initialize(Bstr(temp_.Path())));
  // Repeating the current locale is normally a no-op. Here it must load, because the first call
  // came before the directory was set; otherwise the reader would keep its empty table.
  EXPECT_EQ(S_OK, r->SetLocale(Bstr(L"en")));
  EXPECT_EQ(L"from the directory", Text(r.Get(), L"k"));
  // Loaded from its directory, the same locale is not loaded again.
  ASSERT_TRUE(DeleteFileW(temp_.File(L"en.dat").c_str()));
  EXPECT_EQ(S_OK, r->SetLocale(Bstr(L"en")));
  EXPECT_FALSE(oxtest::FileExists(temp_.File(L"en.dat")));
}

TEST_F(ReaderTest, TheRuntimeLibraryIsFoundByPlainSubstrings) {
  const std::wstring root = temp_.Path();
  // Only trees A and B get a library; C is left out on purpose, to see what a folder without one
  // gives.
  ASSERT_TRUE(i18ntest::MakeDirectories(root + L"A\\desklanguages"));
  ASSERT_TRUE(oxtest::WriteTextFile(root + L"A\\deskoxcore.dll", "x"));
  ASSERT_TRUE(i18ntest::MakeDirectories(root + L"B\\plugins\\m\\languages"));
  ASSERT_TRUE(oxtest::WriteTextFile(root + L"B\\oxcore.dll", "x"));
  struct Case {
    std::wstring dir, expected;
  };
  // Text before "languages" is kept, so "desklanguages" leads to "deskoxcore.dll"; if that file
  // does not exist, the bare name is the answer. Below "plugins" the library is found in the
  // folder that holds "plugins". A path without "languages" in it gives an empty string.
  const Case cases[] = {
      {root + L"A\\desklanguages\\", root + L"A\\deskoxcore.dll"},
      {root + L"C\\desklanguages\\", L"oxcore.dll"},
      {root + L"B\\plugins\\m\\languages\\", root + L"B\\oxcore.dll"},
      {root + L"B\\plugins\\m\\lang\\", L""},
      {L"languages\\", L"oxcore.dll"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(i18ntest::Utf8(c.dir));
    EXPECT_EQ(c.expected, oxcore::RuntimeLibraryPath(c.dir));
  }
}

}  // namespace
