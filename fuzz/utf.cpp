// The strict UTF-8 / UTF-16 conversions of the reader and the writer, against
// a reference decoder written from the table of well-formed sequences: the
// same inputs are accepted, they give the same code points, and what is
// accepted converts back to the very input.
//
// Input: one selector byte, then the data.
//   0: the bytes as UTF-8 (Utf8ToUtf16, then back with Utf16ToUtf8)
//   1: 16-bit little-endian units (Utf16ToUtf8, then back with Utf8ToUtf16)
//   2, 3: the bytes as UTF-16 little / big endian (Utf16BytesToUtf8)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "utf.h"
#include "xstring.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "utf: %s\n", what);
  std::abort();
}

bool In(unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; }

// Well-formed UTF-8 byte sequences (first byte, then the allowed range of the
// second; further bytes 80..BF).
bool ReferenceUtf8(const std::uint8_t* s, std::size_t n, std::vector<std::uint32_t>* cps) {
  for (std::size_t i = 0; i < n;) {
    unsigned b = s[i];
    std::size_t len;
    unsigned lo = 0x80, hi = 0xBF;
    if (b < 0x80) len = 1;
    else if (In(b, 0xC2, 0xDF)) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if (In(b, 0xE1, 0xEC) || In(b, 0xEE, 0xEF)) len = 3;
    else if (b == 0xED) len = 3, hi = 0x9F;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (In(b, 0xF1, 0xF3)) len = 4;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    else return false;
    if (n - i < len) return false;
    if (len > 1 && !In(s[i + 1], lo, hi)) return false;
    for (std::size_t k = 2; k < len; ++k)
      if (!In(s[i + k], 0x80, 0xBF)) return false;
    std::uint32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    cps->push_back(cp);
    i += len;
  }
  return true;
}

bool ReferenceUtf16(const xparam::XString& u, std::vector<std::uint32_t>* cps) {
  for (std::size_t i = 0; i < u.size(); ++i) {
    std::uint32_t c = static_cast<std::uint16_t>(u[i]);
    if (In(c, 0xD800, 0xDBFF)) {
      if (i + 1 == u.size() || !In(static_cast<std::uint16_t>(u[i + 1]), 0xDC00, 0xDFFF)) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(u[++i]) - 0xDC00);
    } else if (In(c, 0xDC00, 0xDFFF)) {
      return false;
    }
    cps->push_back(c);
  }
  return true;
}

std::vector<std::uint32_t> CodePoints16(const xparam::XString& u) {
  std::vector<std::uint32_t> cps;
  if (!ReferenceUtf16(u, &cps)) Fail("converted text is not UTF-16");
  return cps;
}

std::vector<std::uint32_t> CodePoints8(const std::string& s) {
  std::vector<std::uint32_t> cps;
  if (!ReferenceUtf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), &cps))
    Fail("converted text is not UTF-8");
  return cps;
}

void FromUtf8(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint32_t> expected;
  const bool valid = ReferenceUtf8(data, size, &expected);
  xparam::XString units;
  const bool ok = xparam::Utf8ToUtf16(reinterpret_cast<const char*>(data), size, &units);
  if (ok != valid) Fail(valid ? "well-formed UTF-8 refused" : "ill-formed UTF-8 accepted");
  if (!ok) return;
  if (CodePoints16(units) != expected) Fail("UTF-8 decoded to other code points");
  // Each code point through the one-step decoder as well.
  std::size_t pos = 0, k = 0;
  while (pos < size) {
    std::uint32_t cp = 0;
    if (!xparam::NextUtf8(data, size, &pos, &cp) || k >= expected.size() || cp != expected[k++])
      Fail("NextUtf8 disagrees");
  }
  std::string back;
  if (!xparam::Utf16ToUtf8(units.data(), units.size(), &back)) Fail("converted text refused");
  if (back != std::string(reinterpret_cast<const char*>(data), size)) Fail("UTF-8 round trip differs");
}

void FromUtf16(const xparam::XString& units) {
  std::vector<std::uint32_t> expected;
  const bool valid = ReferenceUtf16(units, &expected);
  std::string bytes;
  const bool ok = xparam::Utf16ToUtf8(units.data(), units.size(), &bytes);
  if (ok != valid) Fail(valid ? "well-formed UTF-16 refused" : "ill-formed UTF-16 accepted");
  if (!ok) return;
  if (CodePoints8(bytes) != expected) Fail("UTF-16 encoded to other code points");
  xparam::XString back;
  if (!xparam::Utf8ToUtf16(bytes.data(), bytes.size(), &back)) Fail("converted text refused");
  if (back != units) Fail("UTF-16 round trip differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned selector = data[0] & 3;
  ++data;
  --size;
  if (selector == 0) {
    FromUtf8(data, size);
    return 0;
  }
  const bool bigEndian = selector == 3;
  xparam::XString units;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    units.push_back(static_cast<xparam::XChar>(bigEndian ? (data[i] << 8) | data[i + 1] : data[i] | (data[i + 1] << 8)));
  if (selector == 1) {
    FromUtf16(units);
    return 0;
  }
  std::string viaBytes, viaUnits;
  const bool ok = xparam::Utf16BytesToUtf8(data, size, bigEndian, &viaBytes);
  const bool expected = size % 2 == 0 && xparam::Utf16ToUtf8(units.data(), units.size(), &viaUnits);
  if (ok != expected) Fail("Utf16BytesToUtf8 acceptance differs");
  if (ok && viaBytes != viaUnits) Fail("Utf16BytesToUtf8 differs from the units' conversion");
  return 0;
}
