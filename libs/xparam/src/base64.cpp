/*
 * Turns bytes into Base64 text and back by shifting bits through a 24-bit group: three bytes on
 * one side, four 6-bit digits on the other. The encoder writes one unbroken line and pads the last
 * group. The decoder skips whitespace but refuses misplaced padding and leftover bits that are not
 * zero, so apart from whitespace a run of bytes has one accepted spelling.
 */
#include "base64.h"

namespace xparam {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(XChar c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

void Base64Encode(const unsigned char* data, size_t size, XString* out) {
  out->clear();
  out->reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out->push_back(kAlphabet[(v >> 18) & 63]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->push_back(kAlphabet[(v >> 6) & 63]);
    out->push_back(kAlphabet[v & 63]);
  }
  // Zero, one or two bytes are left. The missing low bits count as zero: 4D gives TQ== and 4D 61
  // gives TWE=.
  size_t rest = size - i;
  if (rest == 1) {
    unsigned v = data[i] << 16;
    out->push_back(kAlphabet[(v >> 18) & 63]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->append(XP_TEXT("=="));
  } else if (rest == 2) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out->push_back(kAlphabet[(v >> 18) & 63]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->push_back(kAlphabet[(v >> 6) & 63]);
    out->push_back('=');
  }
}

// On false, out may already hold the groups decoded before the fault, so use it only on true. Text
// that is empty or only whitespace is valid and gives no bytes.
bool Base64Decode(const XChar* text, size_t length, std::vector<unsigned char>* out) {
  out->clear();
  unsigned group = 0;
  int count = 0;    // digits in the current group
  int padding = 0;  // '=' seen; only more padding and whitespace may follow
  for (size_t i = 0; i < length; ++i) {
    XChar c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      // One digit carries 6 bits, less than a byte, so padding needs at least two digits before
      // it.
      if (count < 2 || count + padding >= 4) return false;
      ++padding;
      continue;
    }
    int v = DigitValue(c);
    if (v < 0 || padding > 0) return false;
    group = (group << 6) | static_cast<unsigned>(v);
    if (++count == 4) {
      out->push_back(static_cast<unsigned char>(group >> 16));
      out->push_back(static_cast<unsigned char>(group >> 8));
      out->push_back(static_cast<unsigned char>(group));
      group = 0;
      count = 0;
    }
  }
  if (count == 0) return padding == 0;
  if (count == 1 || count + padding != 4) return false;
  if (count == 2) {
    // Two digits carry 12 bits, 8 of them the byte: TQ== makes 0x4D0 and gives 4D, while TR==
    // makes 0x4D1 and is refused.
    if (group & 0xF) return false;  // non-canonical trailing bits
    out->push_back(static_cast<unsigned char>(group >> 4));
  } else {
    if (group & 0x3) return false;
    out->push_back(static_cast<unsigned char>(group >> 10));
    out->push_back(static_cast<unsigned char>(group >> 2));
  }
  return true;
}

}  // namespace xparam
