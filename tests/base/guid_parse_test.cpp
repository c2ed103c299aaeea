// The braced GUID reader takes exactly the 38-character texts CLSIDFromString
// takes in that form, to the same GUID, and leaves every other text to it.
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/GuidParse.h"

namespace {

struct Case {
  const wchar_t* text;
  bool braced;  // whether the braced reader takes it
};

const Case kCases[] = {
    {L"{0B5E0002-0000-03E7-8000-0000000003E7}", true},
    {L"{00000000-0000-0000-0000-000000000000}", true},
    {L"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", true},
    {L"{ffffffff-ffff-ffff-ffff-ffffffffffff}", true},
    {L"{0123abCD-4567-89aB-cDeF-0a1B2c3D4e5F}", true},
    {L"{9ABCDEF0-1234-5678-9ABC-DEF012345678}", true},
    {L"", false},
    {L"{}", false},
    {L"0B5E0002-0000-03E7-8000-0000000003E7", false},            // no braces
    {L"{0B5E0002-0000-03E7-8000-0000000003E7", false},           // no closing brace
    {L"{0B5E0002-0000-03E7-8000-0000000003E7}x", false},         // trailing text
    {L" {0B5E0002-0000-03E7-8000-0000000003E7}", false},         // leading space
    {L"{0B5E0002-0000-03E7-8000-0000000003E}", false},           // one digit short
    {L"{0B5E0002-0000-03E7-8000-0000000003E77}", false},         // one digit long
    {L"{0B5E0002-0000-03E7-80000-000000003E7}", false},          // dash misplaced
    {L"{0B5E0002:0000-03E7-8000-0000000003E7}", false},          // wrong separator
    {L"{0B5E000G-0000-03E7-8000-0000000003E7}", false},          // not hex in Data1
    {L"{0B5E0002-00g0-03E7-8000-0000000003E7}", false},          // not hex in Data2
    {L"{0B5E0002-0000-03 7-8000-0000000003E7}", false},          // space in Data3
    {L"{0B5E0002-0000-03E7-8x00-0000000003E7}", false},          // not hex in Data4
    {L"{0B5E0002-0000-03E7-8000-00000000 3E7}", false},          // space in Data4
    {L"{0B5E0002-0000-03E7-8000-0000000003E-}", false},          // dash for a digit
    {L"(0B5E0002-0000-03E7-8000-0000000003E7)", false},          // parentheses
    {L"{+B5E0002-0000-03E7-8000-0000000003E7}", false},
    {L"{0B5E0002-0000-03E7-8000-0000000003\u00C97}", false},    // non-ASCII letter
    {L"{0B5E0002-0000-03E7-8000-0000000003\uFF217}", false},    // fullwidth A
    {L"Not.A.Registered.ProgId", false},
};

// Both readers: the one start-up runs (sixteen units at a time where the
// build has SSE2) and the one unit at a time.
using Reader = bool (*)(const wchar_t*, std::size_t, GUID*);

class GuidParseTest : public testing::TestWithParam<Reader> {
 protected:
  bool Parse(const wchar_t* text, std::size_t length, GUID* out) const { return GetParam()(text, length, out); }
};

INSTANTIATE_TEST_SUITE_P(Readers, GuidParseTest,
                         testing::Values(&oxcore::ParseBracedGuid, &oxcore::ParseBracedGuidByUnit),
                         [](const testing::TestParamInfo<Reader>& info) {
                           return info.param == &oxcore::ParseBracedGuid ? "Default" : "ByUnit";
                         });

TEST_P(GuidParseTest, AgreesWithClsidFromString) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - kCases));
    GUID ole = {};
    std::wstring copy(c.text);
    const bool oleTakes = SUCCEEDED(CLSIDFromString(&copy[0], &ole));
    GUID mine = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID before = mine;
    const bool braced = Parse(c.text, std::wcslen(c.text), &mine);
    EXPECT_EQ(c.braced, braced);
    if (braced) {
      // Whatever the braced reader takes, CLSIDFromString takes to the same GUID.
      EXPECT_TRUE(oleTakes);
      EXPECT_EQ(0, std::memcmp(&ole, &mine, sizeof(GUID)));
    } else {
      EXPECT_EQ(0, std::memcmp(&before, &mine, sizeof(GUID)));  // untouched
    }
    if (!c.braced && c.text[0] == L'{') {
      EXPECT_FALSE(oleTakes);  // no other braced text is a GUID
    }
  }
}

TEST_P(GuidParseTest, ReadsEveryDigitIntoItsByte) {
  // A digit changed at every position moves exactly the GUID CLSIDFromString reads.
  const std::wstring base = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";
  for (size_t at = 1; at < 37; ++at) {
    if (base[at] == L'-') continue;
    for (wchar_t digit : {L'0', L'7', L'a', L'F'}) {
      std::wstring text = base;
      text[at] = digit;
      GUID ole = {}, mine = {};
      ASSERT_TRUE(SUCCEEDED(CLSIDFromString(&text[0], &ole)));
      ASSERT_TRUE(Parse(text.data(), text.size(), &mine)) << at;
      EXPECT_EQ(0, std::memcmp(&ole, &mine, sizeof(GUID))) << at;
    }
  }
}

TEST_P(GuidParseTest, RefusesANonDigitAtEveryDigitPosition) {
  // Units around the digit ranges, and units whose low byte is a digit or a
  // letter (the wide units must not pass as their low byte).
  const wchar_t kNotDigits[] = {L'/', L':', L'@', L'G', L'`', L'g', L' ', L'-', L'{', 0, 0x7F, 0xB0,
                                0x130, 0x141, 0x3061, 0x8030, 0xFF10, 0xFF41, 0xFFFF};
  const std::wstring base = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";
  for (size_t at = 1; at < 37; ++at) {
    if (base[at] == L'-') continue;
    for (wchar_t unit : kNotDigits) {
      std::wstring text = base;
      text[at] = unit;
      GUID mine = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
      const GUID before = mine;
      EXPECT_FALSE(Parse(text.data(), text.size(), &mine)) << at << " " << static_cast<unsigned>(unit);
      EXPECT_EQ(0, std::memcmp(&before, &mine, sizeof(GUID)));
    }
  }
}

TEST_P(GuidParseTest, AgreesWithClsidFromStringOnMutatedTexts) {
  // Braced texts of random digits in either case, most with a unit or two
  // replaced: every one the reader takes, CLSIDFromString takes to the same
  // GUID, and the reader refuses every one CLSIDFromString refuses.
  const wchar_t kDigits[] = L"0123456789abcdefABCDEF";
  const wchar_t kOthers[] = {L'-', L'{', L'}', L'g', L'G', L'/', L':', L'@', L'`', L' ', L'0', L'f',
                             0x130, 0x141, 0x166, 0x8030, 0xFF10, 0xFF21, 0};
  std::mt19937 random(20261213);
  int taken = 0;
  for (int round = 0; round < 4000; ++round) {
    std::wstring text(38, L'-');
    text[0] = L'{';
    text[37] = L'}';
    for (size_t at = 1; at < 37; ++at) {
      if (at != 9 && at != 14 && at != 19 && at != 24) text[at] = kDigits[random() % 22];
    }
    const int changes = static_cast<int>(random() % 3);
    for (int k = 0; k < changes; ++k) {
      text[1 + random() % 36] = kOthers[random() % (sizeof kOthers / sizeof kOthers[0])];
    }
    GUID ole = {}, mine = {};
    std::wstring copy = text;
    const bool oleTakes = SUCCEEDED(CLSIDFromString(&copy[0], &ole));
    const bool braced = Parse(text.data(), text.size(), &mine);
    EXPECT_EQ(oleTakes, braced) << round;
    if (braced && oleTakes) {
      EXPECT_EQ(0, std::memcmp(&ole, &mine, sizeof(GUID))) << round;
    }
    taken += braced;
  }
  // Both kinds were tried.
  EXPECT_GT(taken, 1000);
  EXPECT_LT(taken, 3900);
}

TEST_P(GuidParseTest, LengthIsTheGivenOneNotTheTerminator) {
  const wchar_t text[] = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";
  GUID g = {};
  EXPECT_FALSE(Parse(text, 37, &g));
  EXPECT_FALSE(Parse(nullptr, 38, &g));
  EXPECT_TRUE(Parse(text, 38, &g));
}

}  // namespace
