// The global key/value file: entries as top-level siblings, the first entry
// of a key winning, and lookups racing a replacement of the table.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ConfigTest.h"

namespace cfgtest {
namespace {

using GlobalFileTest = ConfigSuite;

// Folds every outcome into one string so that a test needs a single comparison: a status other
// than S_OK gives "<failed>", S_OK with a null string gives "<null>", and otherwise the text
// itself is returned. An absent key thus equals L"" only when the manager hands out a real, empty
// BSTR.
std::wstring Lookup(IConfigueFileManager* m, const std::wstring& key) {
  Bstr k(key), value;
  if (m->GetValueFromGlobalFileInfo(k, value.Receive()) != S_OK) return L"<failed>";
  if (!value.Get()) return L"<null>";
  return value.Str();
}

struct LookupCase {
  const char* label;
  std::string file;
  std::wstring key;
  std::wstring expected;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.label; }

const char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Rows with and without the XML declaration are mixed, and "first key wins" also puts a line break
// between its entries, so white space there must not count as text.
const LookupCase kLookups[] = {
    {"first key wins", std::string(kDecl) + "<item><id>colour</id>red</item>\r\n<item><id>colour</id>blue</item>\r\n",
     L"colour", L"red"},
    {"later keys are read", std::string(kDecl) + "<item><id>a</id>1</item><item><id>b</id>2</item><item><id>c</id>3</item>",
     L"c", L"3"},
    {"absent key is empty", std::string(kDecl) + "<item><id>a</id>1</item>", L"missing", L""},
    {"a single root is one entry", "<item><id>only</id>one</item>", L"only", L"one"},
    {"entry without id has the empty key", "<item>anonymous</item><item><id>x</id>y</item>", L"", L"anonymous"},
    {"id that is not text gives the empty key", "<item><id xp.type=\"int\">5</id>five</item>", L"", L"five"},
    {"value that is not text is empty", "<item xp.type=\"int\" xp.value=\"7\"><id>n</id></item>", L"n", L""},
    {"entry without a value is empty", "<item><id>blank</id></item>", L"blank", L""},
    {"the first id child names the key", "<item><id>k1</id><id>k2</id>v</item>", L"k1", L"v"},
    {"keys are case-sensitive", "<item><id>Key</id>upper</item><item><id>key</id>lower</item>", L"key", L"lower"},
    {"text is kept whole", "<item><id>t</id>a &amp; b \xC3\xA9</item>", L"t", L"a & b \u00e9"},
};

// ConfigSuite already brings the gtest Test base, so only WithParamInterface is added;
// TestWithParam would bring in a second Test base.
class GlobalLookup : public ConfigSuite, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(GlobalLookup, AnswersTheEntryValue) {
  Bstr p(Write(L"global.xml", GetParam().file));
  ASSERT_EQ(S_OK, manager_->InitGlobalFileInfo(p));
  EXPECT_EQ(GetParam().expected, Lookup(manager_.Get(), GetParam().key));
}

INSTANTIATE_TEST_SUITE_P(Table, GlobalLookup, ::testing::ValuesIn(kLookups));

TEST_F(GlobalFileTest, ANewManagerAnswersEmptyStrings) {
  EXPECT_EQ(L"", Lookup(manager_.Get(), L"anything"));
  Bstr value;
  EXPECT_EQ(S_OK, manager_->GetValueFromGlobalFileInfo(nullptr, value.Receive()));
  // SysStringLen answers 0 for a null BSTR too, so the length alone would not tell an empty string
  // from none.
  EXPECT_NE(nullptr, value.Get());
  EXPECT_EQ(0u, SysStringLen(value));
}

TEST_F(GlobalFileTest, AKeyIsTakenUpToItsFirstNul) {
  Bstr p(Write(L"g.xml", "<item><id>k</id>v</item>"));
  ASSERT_EQ(S_OK, manager_->InitGlobalFileInfo(p));
  // The explicit length 6 counts k, the NUL and the four letters of tail; without it the wstring
  // would stop at the NUL and the case would be the plain key.
  EXPECT_EQ(L"v", Lookup(manager_.Get(), std::wstring(L"k\0tail", 6)));
}

// A failed read keeps the table of the last successful one.
struct BadGlobalCase {
  const char* label;
  const char* file;  // null: no file at the path
};

void PrintTo(const BadGlobalCase& c, std::ostream* os) { *os << c.label; }

const BadGlobalCase kBadGlobals[] = {
    {"missing file", nullptr},
    {"malformed XML", "<item><id>k</id>other</itm>"},
    {"another name after the first entry", "<item><id>k</id>other</item><other/>"},
    {"text between entries", "<item><id>k</id>other</item>text<item/>"},
    {"no element", "<?xml version=\"1.0\"?>"},
    {"empty file", ""},
};

class BadGlobalFile : public ConfigSuite, public ::testing::WithParamInterface<BadGlobalCase> {};

TEST_P(BadGlobalFile, FailsAndKeepsTheTable) {
  Bstr good(Write(L"good.xml", "<item><id>k</id>kept</item>"));
  ASSERT_EQ(S_OK, manager_->InitGlobalFileInfo(good));
  // The path is formed whether or not a file is written there, so the row with a null file asks
  // for a path where nothing was put.
  std::wstring path = PathOf(L"bad.xml");
  if (GetParam().file) Write(L"bad.xml", GetParam().file);
  Bstr bad(path);
  // Where a bad file has an entry, it gives the same key k the value "other", so a table replaced
  // halfway through a failed read would show up as "other" instead of "kept".
  EXPECT_EQ(E_FAIL, manager_->InitGlobalFileInfo(bad));
  EXPECT_EQ(L"kept", Lookup(manager_.Get(), L"k"));
}

INSTANTIATE_TEST_SUITE_P(Table, BadGlobalFile, ::testing::ValuesIn(kBadGlobals));

TEST_F(GlobalFileTest, ASuccessfulReadReplacesTheWholeTable) {
  Bstr first(Write(L"1.xml", "<item><id>a</id>1</item><item><id>b</id>2</item>"));
  Bstr second(Write(L"2.xml", "<item><id>b</id>two</item>"));
  ASSERT_EQ(S_OK, manager_->InitGlobalFileInfo(first));
  ASSERT_EQ(S_OK, manager_->InitGlobalFileInfo(second));
  // Key a is only in the first file: an answer of "1" here would mean that the tables were merged
  // rather than replaced.
  EXPECT_EQ(L"", Lookup(manager_.Get(), L"a"));
  EXPECT_EQ(L"two", Lookup(manager_.Get(), L"b"));
}

TEST_F(GlobalFileTest, NullOutPointerIsRefused) {
  Bstr key(L"k");
  EXPECT_EQ(E_POINTER, manager_->GetValueFromGlobalFileInfo(key, nullptr));
  EXPECT_EQ(E_FAIL, manager_->InitGlobalFileInfo(nullptr));
}

// Lookups on several threads while another swaps the table back and forth
// between two files: every answer is one whole value of one of them.
TEST_F(GlobalFileTest, LookupsRacingATableSwapSeeWholeValues) {
  // The values differ in both letter and length, so a mixture of the two, or a cut one, equals
  // neither.
  const std::wstring longA(2000, L'a'), longB(3000, L'b');
  std::string fileA, fileB;
  // Both files hold the same 50 keys, so a lookup finds a value whichever table is current, and an
  // empty answer counts as torn.
  for (int i = 0; i < 50; ++i) {
    std::string key = "key" + std::to_string(i);
    fileA += "<item><id>" + key + "</id>" + std::string(longA.begin(), longA.end()) + "</item>\n";
    fileB += "<item><id>" + key + "</id>" + std::string(longB.begin(), longB.end()) + "</item>\n";
  }
  Bstr a(Write(L"a.xml", fileA)), b(Write(L"b.xml", fileB));
  // The first table is loaded before any reader starts; otherwise early lookups would get empty
  // strings and be counted as torn.
  ASSERT_EQ(S_OK, manager_->InitGlobalFileInfo(a));

  std::atomic<bool> stop{false};
  std::atomic<long> lookups{0};
  std::atomic<long> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    // The lambda captures by reference, which holds only because the threads are joined before
    // these locals go out of scope.
    readers.emplace_back([&] {
      for (int i = 0; !stop.load(); ++i) {
        std::wstring v = Lookup(manager_.Get(), L"key" + std::to_wstring(i % 50));
        // Readers only count mismatches and leave the checks to the main thread. A "<failed>" or
        // "<null>" from Lookup matches neither value and is counted as well.
        if (v != longA && v != longB) ++torn;
        ++lookups;
      }
    });
  }
  // Swaps go on until the readers have done many lookups meanwhile.
  long swaps = 0;
  HRESULT swapped = S_OK;
  // The loop needs both 300 swaps and 20000 lookups, but a failed swap ends it at once. The status
  // is kept rather than asserted here, because leaving the test with unjoined threads would
  // terminate the process.
  while (swapped == S_OK && (swaps < 300 || lookups.load() < 20000)) {
    // The count is even on the first pass, which loads b over the a already in place; the next
    // pass loads a again, so each swap really changes the table.
    swapped = manager_->InitGlobalFileInfo(swaps++ % 2 ? a : b);
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(S_OK, swapped);
  EXPECT_EQ(0, torn.load());
  EXPECT_GE(lookups.load(), 20000);
}

}  // namespace
}  // namespace cfgtest
