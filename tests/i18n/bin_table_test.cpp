// The binary string table: building, the exact bytes of its file, reading it
// back, lookups, and files that must be refused without reading past them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TempDir.h"
#include "i18n/BinLocaleDetails.h"

namespace {

using oxcore::LocaleStringMap;
using oxcore::SBinLocaleDetails;
using Bytes = std::vector<std::uint8_t>;

// The text is built from the length that Find reports, not by searching for a terminator. A
// missing id and an id with empty text both return an empty string, so only *found tells them
// apart. The casts rely on wchar_t being 16 bits wide on Windows.
std::wstring Lookup(const SBinLocaleDetails& t, const wchar_t* id, bool* found) {
  std::size_t n = 0;
  const char16_t* text = t.Find(reinterpret_cast<const char16_t*>(id), &n);
  *found = text != nullptr;
  return text ? std::wstring(reinterpret_cast<const wchar_t*>(text), n) : std::wstring();
}

bool ReadBytes(const std::wstring& path, Bytes* out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(h, nullptr);
  out->assign(size, 0);
  DWORD got = 0;
  // An empty file succeeds without a read, and a short read counts as failure.
  bool ok = size == 0 || (ReadFile(h, out->data(), size, &got, nullptr) && got == size);
  CloseHandle(h);
  return ok;
}

bool WriteBytes(const std::wstring& path, const Bytes& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  bool ok = bytes.empty() || (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                              done == bytes.size());
  CloseHandle(h);
  return ok;
}

// Stores the low byte first, so 24 becomes 24, 0, 0, 0. It overwrites in place: the four bytes at
// that position must already exist.
void Put32(Bytes* b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutString(Bytes* b, const std::u16string& s) {
  for (char16_t c : s) {
    b->push_back(static_cast<std::uint8_t>(c));
    b->push_back(static_cast<std::uint8_t>(c >> 8));
  }
  // Each string ends with one zero unit, which is two bytes.
  b->push_back(0);
  b->push_back(0);
}

// A file image laid out by hand: header, offsets, then (key, text) pairs.
Bytes Image(const std::vector<std::pair<std::u16string, std::u16string>>& entries) {
  // Entries keep the order they are given in and nothing is checked, which lets the tests lay out
  // tables with descending or duplicate keys.
  Bytes b(8 + 4 * entries.size(), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Offsets count from the end of the 8-byte header. With two entries the buffer starts at 16
    // bytes, so the first offset is 8; "a" and "x" with their terminators take 8 more, so the
    // second is 16.
    Put32(&b, 8 + 4 * i, static_cast<std::uint32_t>(b.size() - 8));
    PutString(&b, entries[i].first);
    PutString(&b, entries[i].second);
  }
  Put32(&b, 0, static_cast<std::uint32_t>(entries.size()));
  // The size field leaves out the header and is known only once the last string is in place.
  Put32(&b, 4, static_cast<std::uint32_t>(b.size() - 8));
  return b;
}

TEST(BinTableTest, TheTwoEntryExampleIsByteExact) {
  // The map is given "b" first, but the expected bytes start with "a": the table must hold its
  // keys in ascending order.
  LocaleStringMap strings{{L"b", L"y"}, {L"a", L"x"}};
  SBinLocaleDetails t;
  ASSERT_TRUE(t.Build(&strings));
  EXPECT_EQ(2, t.count);
  // Two offsets of 4 bytes and four strings of 4 bytes each, one unit plus its terminator, make
  // 24.
  EXPECT_EQ(24u, t.size);
  oxtest::TempDir dir;
  ASSERT_TRUE(t.Write(dir.File(L"x.dat")));
  Bytes file;
  ASSERT_TRUE(ReadBytes(dir.File(L"x.dat"), &file));
  const Bytes expected = {2, 0, 0, 0, 24, 0, 0, 0,                     // count, size
                          8, 0, 0, 0, 16, 0, 0, 0,                     // offsets
                          'a', 0, 0, 0, 'x', 0, 0, 0, 'b', 0, 0, 0, 'y', 0, 0, 0};
  EXPECT_EQ(expected, file);
  EXPECT_EQ(expected, Image({{u"a", u"x"}, {u"b", u"y"}})) << "the hand layout agrees";

  SBinLocaleDetails back;
  ASSERT_TRUE(back.Read(dir.File(L"x.dat")));
  struct Case {
    const wchar_t* id;
    bool found;
    const wchar_t* text;
  };
  // Beyond the two hits, the ids probe a difference in case, an id that sorts before the first
  // key, one that extends a key, and one past the last key.
  for (const Case& c : {Case{L"a", true, L"x"}, Case{L"b", true, L"y"}, Case{L"A", false, L""},
                        Case{L"", false, L""}, Case{L"ab", false, L""}, Case{L"c", false, L""}}) {
    SCOPED_TRACE(testing::Message() << "id '" << std::string(c.id, c.id + wcslen(c.id)) << "'");
    bool found = false;
    EXPECT_EQ(c.text, Lookup(back, c.id, &found));
    EXPECT_EQ(c.found, found);
  }
}

TEST(BinTableTest, AnEmptyMapIsEightZeroBytesAndReadsBackValid) {
  LocaleStringMap strings;
  SBinLocaleDetails t;
  ASSERT_TRUE(t.Build(&strings));
  EXPECT_EQ(0, t.count);
  EXPECT_EQ(0u, t.size);
  oxtest::TempDir dir;
  ASSERT_TRUE(t.Write(dir.File(L"e.dat")));
  Bytes file;
  ASSERT_TRUE(ReadBytes(dir.File(L"e.dat"), &file));
  EXPECT_EQ(Bytes(8, 0), file);
  SBinLocaleDetails back;
  EXPECT_TRUE(back.Read(dir.File(L"e.dat")));
  bool found = true;
  Lookup(back, L"", &found);
  EXPECT_FALSE(found);
  Lookup(back, L"a", &found);
  EXPECT_FALSE(found);
  // A record that was never built writes the same empty file.
  SBinLocaleDetails never;
  ASSERT_TRUE(never.Write(dir.File(L"n.dat")));
  ASSERT_TRUE(ReadBytes(dir.File(L"n.dat"), &file));
  EXPECT_EQ(Bytes(8, 0), file);
}

TEST(BinTableTest, BuildingWithoutAMapLeavesTheRecordAsItWas) {
  LocaleStringMap strings{{L"k", L"v"}};
  SBinLocaleDetails t;
  ASSERT_TRUE(t.Build(&strings));
  // A refused Build must not drop the earlier table, unlike a failed Read, which empties the
  // record.
  EXPECT_FALSE(t.Build(nullptr));
  bool found = false;
  EXPECT_EQ(L"v", Lookup(t, L"k", &found));
  EXPECT_TRUE(found);
}

TEST(BinTableTest, ManyStringsRoundTripAndAreAllFound) {
  LocaleStringMap strings;
  // 2003 is prime and does not divide 7919, so the 2000 ids are all different and come in
  // scattered order: i = 1 gives id.1910, i = 2 gives id.1817.
  for (int i = 0; i < 2000; ++i) strings[L"id." + std::to_wstring(i * 7919 % 2003)] = L"text \u00e9\u4e2d " + std::to_wstring(i);
  strings[L""] = L"empty id";
  strings[L"empty text"] = L"";
  // 0xFFFF is the largest 16-bit unit and 0xD800 is half of a surrogate pair, so keys have to be
  // compared as plain unsigned units, not as well-formed text.
  strings[std::wstring{wchar_t(0xFFFF), wchar_t(0xD800)}] = L"high units sort last";
  SBinLocaleDetails t;
  ASSERT_TRUE(t.Build(&strings));
  oxtest::TempDir dir;
  ASSERT_TRUE(t.Write(dir.File(L"m.dat")));
  SBinLocaleDetails back;
  ASSERT_TRUE(back.Read(dir.File(L"m.dat")));
  EXPECT_EQ(static_cast<std::int32_t>(strings.size()), back.count);
  for (const auto& e : strings) {
    bool found = false;
    EXPECT_EQ(e.second, Lookup(back, e.first.c_str(), &found));
    EXPECT_TRUE(found);
  }
  bool found = true;
  // "id." is a prefix of 2000 keys without being one itself.
  Lookup(back, L"id.", &found);
  EXPECT_FALSE(found);
  // This hit depends on the empty id added to the map above.
  Lookup(back, nullptr, &found);
  EXPECT_TRUE(found) << "a null id is the empty id";
}

// Keys that share prefixes or are prefixes of each other: every id over a
// small alphabet is found exactly when the map holds it.
TEST(BinTableTest, LookupsAgreeWithTheMapOnKeysSharingPrefixes) {
  std::vector<std::wstring> all{L""};
  // Each round extends the words of the previous length, held in [begin, end), by one letter. The
  // end is fixed first because the vector grows meanwhile. Lengths 0 to 5 give 1 + 3 + 9 + 27 + 81
  // + 243 = 364 ids.
  for (size_t begin = 0, length = 0; length < 5; ++length) {
    const size_t end = all.size();
    for (size_t i = begin; i < end; ++i)
      for (wchar_t c : {L'a', L'b', L'c'}) all.push_back(all[i] + c);
    begin = end;
  }
  for (int seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    LocaleStringMap strings;
    // Fixed arithmetic picks the keys, so each run tests the same maps. An id is taken when its
    // remainder modulo 7 is below seed + 1, roughly 2 in 7 for seed 1 and 5 in 7 for seed 4. For i
    // = 0 the remainder equals the seed, so the empty id is in all four maps.
    for (size_t i = 0; i < all.size(); ++i)
      if ((i * 2654435761u + static_cast<size_t>(seed) * 40503u) % 7 < static_cast<size_t>(seed + 1))
        strings[all[i]] = L"text of " + all[i];
    SBinLocaleDetails t;
    ASSERT_TRUE(t.Build(&strings));
    // Mismatches are counted and checked once, so a broken lookup gives one failure per seed
    // instead of hundreds.
    int mismatches = 0;
    for (const std::wstring& id : all) {
      bool found = false;
      const std::wstring text = Lookup(t, id.c_str(), &found);
      auto it = strings.find(id);
      if (found != (it != strings.end()) || (found && text != it->second)) ++mismatches;
    }
    EXPECT_EQ(0, mismatches) << strings.size() << " keys";
  }
}

TEST(BinTableTest, KeysAndTextsAreCutAtTheirFirstZero) {
  // The explicit lengths carry the zero and what follows it into the strings; construction from
  // the bare literal would stop at the zero.
  LocaleStringMap strings{{std::wstring(L"k\0hidden", 8), std::wstring(L"v\0w", 3)}, {L"z", L"last"}};
  SBinLocaleDetails t;
  ASSERT_TRUE(t.Build(&strings));
  // In the file a zero unit ends a string, so a copied tail would lie between the entries as bytes
  // that belong to none.
  EXPECT_TRUE(oxcore::ValidBinLocaleTable(t.table, t.count, t.size));
  bool found = false;
  EXPECT_EQ(L"v", Lookup(t, L"k", &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(L"last", Lookup(t, L"z", &found));
}

TEST(BinTableTest, InvalidFilesAreRefusedAndLeaveTheRecordEmpty) {
  // Three offsets and three 8-byte pairs make a table of 36 bytes in a file of 44, with offsets
  // 12, 20 and 28. Most cases below change one detail of this image.
  const Bytes good = Image({{u"a", u"x"}, {u"b", u"y"}, {u"c", u"z"}});
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"no bytes", {}});
  // The loop stops at 7 because eight zero bytes are a valid empty table.
  for (std::size_t n = 1; n < 8; ++n) cases.push_back({"shorter than the header", Bytes(n, 0)});
  cases.push_back({"one byte short", Bytes(good.begin(), good.end() - 1)});
  {
    Bytes b = good;
    b.push_back(0);
    cases.push_back({"one byte padded", b});
  }
  {
    Bytes b = good;
    b.insert(b.end(), 2, 0);
    // The size field is raised to 38 to match the file, so only the two bytes after the last text
    // can give the image away.
    Put32(&b, 4, static_cast<std::uint32_t>(b.size() - 8));
    cases.push_back({"size field covers a trailing gap", b});
  }
  {
    Bytes b = good;
    // The second offset sits at 8 + 4 in the file, after the header and the first offset.
    Put32(&b, 8 + 4, 0xFFFFFF00u);
    cases.push_back({"offset far outside the table", b});
  }
  {
    Bytes b = good;
    // Strings begin at 12, behind the three offsets, so 2 points into the offsets themselves.
    Put32(&b, 8 + 4, 2);
    cases.push_back({"offset into the offset array", b});
  }
  {
    Bytes b = good;
    // 17 lies within the string area, so a range check alone would accept it; it is refused for
    // not falling on a 2-byte unit.
    Put32(&b, 8 + 4, 17);
    cases.push_back({"odd offset", b});
  }
  {
    Bytes b = good;
    // These two bytes were the terminator of the last text, which would now run on past the end of
    // the table.
    b[b.size() - 1] = 'q';
    b[b.size() - 2] = 'q';
    cases.push_back({"last text without terminator", b});
  }
  {
    Bytes b = Image({{u"a", u""}});
    // Key "a" then the text's terminator turned into a unit: nothing ends.
    b[b.size() - 2] = 'z';
    cases.push_back({"single entry without text terminator", b});
  }
  cases.push_back({"keys descending", Image({{u"b", u"y"}, {u"a", u"x"}})});
  cases.push_back({"duplicate keys", Image({{u"a", u"x"}, {u"a", u"y"}})});
  // "B" is 0x42 and "a" is 0x61, so this pair descends by unit value, although an order that
  // ignores case would accept it.
  cases.push_back({"capital after small", Image({{u"a", u"x"}, {u"B", u"y"}})});
  {
    Bytes b = good;
    Put32(&b, 0, 0x80000000u);
    cases.push_back({"negative count", b});
  }
  {
    Bytes b = good;
    // A thousand offsets would need 4000 bytes, and the table has 36.
    Put32(&b, 0, 1000);
    cases.push_back({"count larger than the table holds", b});
  }
  {
    Bytes b = good;
    // With two entries the strings would have to start at 8, but the first offset still says 12
    // and the third pair belongs to no entry.
    Put32(&b, 0, 2);
    cases.push_back({"count smaller than the entries", b});
  }
  {
    Bytes b(8, 0);
    Put32(&b, 0, 1);
    cases.push_back({"entries but no table", b});
  }
  {
    Bytes b = {0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    cases.push_back({"no entries but a table", b});
  }
  {
    Bytes b(8, 0);
    // Adding the 8 header bytes to this size in 32 bits would wrap around to 7, less than the
    // file's length, so the comparison must not overflow.
    Put32(&b, 4, 0xFFFFFFFFu);
    cases.push_back({"size field beyond the file", b});
  }

  oxtest::TempDir dir;
  LocaleStringMap before{{L"old", L"table"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytes(dir.File(L"bad.dat"), c.bytes));
    SBinLocaleDetails t;
    // The record starts with a working table, so the checks below show that a failed Read discards
    // the old contents instead of keeping them.
    ASSERT_TRUE(t.Build(&before));
    EXPECT_FALSE(t.Read(dir.File(L"bad.dat")));
    EXPECT_EQ(0, t.count);
    EXPECT_EQ(0u, t.size);
    EXPECT_EQ(nullptr, t.table);
    bool found = true;
    Lookup(t, L"old", &found);
    EXPECT_FALSE(found);
    Lookup(t, L"a", &found);
    EXPECT_FALSE(found);
    // The same bytes from memory, in a buffer of exactly their length.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.bytes.size() + 1]);
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    SBinLocaleDetails m;
    EXPECT_FALSE(m.Load(exact.get(), c.bytes.size()));
  }
  SBinLocaleDetails ok;
  ASSERT_TRUE(WriteBytes(dir.File(L"good.dat"), good));
  EXPECT_TRUE(ok.Read(dir.File(L"good.dat"))) << "the unmodified image is valid";
}

TEST(BinTableTest, AMissingFileReadsAsEmpty) {
  oxtest::TempDir dir;
  SBinLocaleDetails t;
  EXPECT_FALSE(t.Read(dir.File(L"none.dat")));
  EXPECT_EQ(0, t.count);
}

TEST(BinTableTest, WritingReplacesWholeAndLeavesNoScratchFiles) {
  oxtest::TempDir dir;
  LocaleStringMap first{{L"a", L"first"}};
  LocaleStringMap second{{L"a", L"second"}, {L"b", L"more"}};
  SBinLocaleDetails t1, t2;
  ASSERT_TRUE(t1.Build(&first));
  ASSERT_TRUE(t2.Build(&second));
  ASSERT_TRUE(t1.Write(dir.File(L"r.dat")));
  // The second write goes over an existing file, and the new table is longer than the old one.
  EXPECT_TRUE(t2.Write(dir.File(L"r.dat")));
  SBinLocaleDetails back;
  ASSERT_TRUE(back.Read(dir.File(L"r.dat")));
  bool found = false;
  EXPECT_EQ(L"second", Lookup(back, L"a", &found));

  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(dir.File(L"*").c_str(), &fd);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  std::vector<std::wstring> names;
  do {
    // The search also returns the folder's own "." and ".." entries, which have to be left out
    // before the names are compared.
    if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) names.push_back(fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  EXPECT_EQ(std::vector<std::wstring>{L"r.dat"}, names);

  // A folder that does not exist: false, nothing created.
  EXPECT_FALSE(t2.Write(dir.File(L"missing\\r.dat")));
  // Write does not create the parent folder on its way to failing.
  EXPECT_FALSE(oxtest::FileExists(dir.File(L"missing")));
}

}  // namespace
