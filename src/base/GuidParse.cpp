#include "base/GuidParse.h"

namespace oxcore {
namespace {

// Digit values of the bytes, 0xFF for everything that is not a hex digit.
struct HexTable {
  unsigned char value[256];
  constexpr HexTable() : value() {
    for (unsigned char& v : value) v = 0xFF;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i) value['a' + i] = value['A' + i] = static_cast<unsigned char>(10 + i);
  }
};
constexpr HexTable kHex;

// count hex digits from text into *value; false on any other character.
// Without branches per digit: a unit past 0xFF or a non-digit sets bits
// above the low four in `bad`.
bool ReadHex(const wchar_t* text, int count, unsigned long* value) {
  unsigned long v = 0;
  unsigned bad = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned c = text[i];
    const unsigned d = kHex.value[c & 0xFF];
    bad |= d | (c >> 8);
    v = (v << 4) | (d & 0xF);
  }
  if (bad & ~0xFu) return false;
  *value = v;
  return true;
}

}  // namespace

bool ParseBracedGuid(const wchar_t* text, std::size_t length, GUID* out) {
  if (!text || length != 38 || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' || text[14] != L'-' ||
      text[19] != L'-' || text[24] != L'-')
    return false;
  GUID g;
  unsigned long v = 0;
  if (!ReadHex(text + 1, 8, &v)) return false;
  g.Data1 = v;
  if (!ReadHex(text + 10, 4, &v)) return false;
  g.Data2 = static_cast<unsigned short>(v);
  if (!ReadHex(text + 15, 4, &v)) return false;
  g.Data3 = static_cast<unsigned short>(v);
  // Data4: two bytes before the last dash, six after it.
  static const unsigned char kOffsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text + kOffsets[i], 2, &v)) return false;
    g.Data4[i] = static_cast<unsigned char>(v);
  }
  *out = g;
  return true;
}

}  // namespace oxcore
