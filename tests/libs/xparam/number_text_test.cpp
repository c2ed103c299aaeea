// Floating-point numbers read from text must be the correctly rounded value
// of the decimal, whichever way the library reads them (plain decimals such
// as the writer writes take a shorter road than the rest). The reference is
// std::from_chars of the test's own runtime.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace xptest {
namespace {

template <typename T>
T Reference(const std::string& text) {
  T v{};
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
  return v;
}

template <typename T>
bool SameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Decimals of every shape the short road may take and just past it: up to 20
// digits, a point anywhere or none, a sign or none; a fixed generator, so a
// failure repeats.
std::vector<std::string> Decimals(size_t count) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&](unsigned bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>((state >> 33) % bound);
  };
  std::vector<std::string> out = {
      "0",          "-0",         "0.0",        "-0.0",        "1",           "0.1",
      "0.3",        "2.5",        "-12.375",    "1033.3334",   "0.33333334",  "16777216",
      "16777217",   "16777219",   "9007199254740992",          "9007199254740993",
      "0.14285714285714285",      "1.4285714285714286",        "123456789.12345678",
      "0.00000001", "0.000000001", "1.00000005960464477539",    "99999999999999999999",
      "3.4028235e38"};
  while (out.size() < count) {
    const unsigned digits = 1 + next(20);
    std::string d;
    for (unsigned i = 0; i < digits; ++i) d += static_cast<char>('0' + next(10));
    const unsigned point = next(digits + 1);  // digits: none
    if (point > 0 && point < digits) d.insert(point, ".");
    if (next(2)) d.insert(0, "-");
    out.push_back(d);
  }
  return out;
}

TEST(NumberText, StringValuesReadAsTheRoundedDecimal) {
  for (const std::string& d : Decimals(20000)) {
    NodePtr n = NewNode(L"n");
    const std::wstring w(d.begin(), d.end());
    ASSERT_TRUE(n->SetString(w.c_str(), static_cast<int>(w.size())));
    double dv = 0;
    float fv = 0;
    ASSERT_TRUE(n->GetDouble(&dv)) << d;
    ASSERT_TRUE(n->GetFloat(&fv)) << d;
    EXPECT_TRUE(SameBits(dv, Reference<double>(d))) << d;
    EXPECT_TRUE(SameBits(fv, Reference<float>(d))) << d;
  }
}

// The reader reads numbers where they stand, in bytes and in UTF-16 units.
TEST(NumberText, TypedElementsReadAsTheRoundedDecimal) {
  const std::vector<std::string> decimals = Decimals(4000);
  std::string doc = "<r>";
  for (const std::string& d : decimals) doc += "<d xp.type=\"double\">" + d + "</d><f xp.type=\"float\">" + d + "</f>";
  doc += "</r>";
  const std::wstring wide(doc.begin(), doc.end());
  for (const NodePtr& root : {ParseBytes(doc), ParseDocument(wide)}) {
    ASSERT_TRUE(root);
    NodePtr r;
    ASSERT_TRUE(root->GetFirstChild(r.Receive()));
    NodePtr child;
    ASSERT_TRUE(r->GetFirstChild(child.Receive()));
    for (const std::string& d : decimals) {
      double dv = 0;
      float fv = 0;
      ASSERT_TRUE(child && child->GetDouble(&dv)) << d;
      EXPECT_TRUE(SameBits(dv, Reference<double>(d))) << d;
      NodePtr next;
      ASSERT_TRUE(child->GetNextSibling(next.Receive())) << d;
      ASSERT_TRUE(next->GetFloat(&fv)) << d;
      EXPECT_TRUE(SameBits(fv, Reference<float>(d))) << d;
      child = NodePtr();
      next->GetNextSibling(child.Receive());
    }
  }
}

}  // namespace
}  // namespace xptest
