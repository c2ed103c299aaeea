// Base64 of blob values: bytes encode to canonical text that decodes back to
// them; text that decodes is canonical, so encoding the result gives the text
// back without its whitespace.
//
// Input: one selector byte, then the data. Selector bit 0: 0 = the data are
// bytes to encode, 1 = the data are text to decode (each byte one unit;
// bit 1 also takes 16-bit little-endian units, for characters outside ASCII).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base64.h"
#include "xstring.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "base64: %s\n", what);
  std::abort();
}

bool IsAlphabet(xparam::XChar c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool IsSkipped(xparam::XChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void EncodeDecode(const std::uint8_t* data, std::size_t size) {
  xparam::XString text;
  xparam::Base64Encode(data, size, &text);
  if (text.size() != (size + 2) / 3 * 4) Fail("encoded length");
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool pad = text[i] == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
    if (!IsAlphabet(text[i]) && !pad) Fail("character outside the alphabet");
  }
  std::vector<unsigned char> back{1, 2, 3};  // must be replaced
  if (!xparam::Base64Decode(text.data(), text.size(), &back)) Fail("own encoding refused");
  if (back.size() != size || (size && std::memcmp(back.data(), data, size) != 0)) Fail("bytes differ");
}

void DecodeEncode(const xparam::XString& text) {
  std::vector<unsigned char> bytes;
  if (!xparam::Base64Decode(text.data(), text.size(), &bytes)) return;
  xparam::XString canonical;
  for (xparam::XChar c : text)
    if (!IsSkipped(c)) canonical.push_back(c);
  if (bytes.size() != canonical.size() / 4 * 3 - (canonical.size() && canonical.back() == '=') -
                          (canonical.size() > 1 && canonical[canonical.size() - 2] == '='))
    Fail("decoded length");
  xparam::XString again;
  xparam::Base64Encode(bytes.data(), bytes.size(), &again);
  if (again != canonical) Fail("accepted text is not canonical");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned selector = data[0];
  ++data;
  --size;
  if (!(selector & 1)) {
    EncodeDecode(data, size);
    return 0;
  }
  xparam::XString text;
  if (selector & 2) {
    for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<xparam::XChar>(data[i] | (data[i + 1] << 8)));
  } else {
    for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<xparam::XChar>(data[i]));
  }
  DecodeEncode(text);
  return 0;
}
