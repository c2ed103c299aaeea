#include "base/GuidParse.h"

#include <cstdint>
#include <cstring>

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
  unsigned long data1 = 0, data2 = 0, data3 = 0, v = 0;
  if (!ReadHex(text + 1, 8, &data1) || !ReadHex(text + 10, 4, &data2) || !ReadHex(text + 15, 4, &data3)) return false;
  // Data4: two bytes before the last dash, six after it, gathered in two
  // words in registers and stored as such. (Built in memory, the GUID went
  // out through a "rep movs" copy, which cost more than the parse.)
  static const unsigned char kOffsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  uint32_t low = 0, high = 0;
  for (int i = 0; i < 4; ++i) {
    if (!ReadHex(text + kOffsets[i], 2, &v)) return false;
    low |= static_cast<uint32_t>(v) << (8 * i);
  }
  for (int i = 0; i < 4; ++i) {
    if (!ReadHex(text + kOffsets[4 + i], 2, &v)) return false;
    high |= static_cast<uint32_t>(v) << (8 * i);
  }
  out->Data1 = data1;
  out->Data2 = static_cast<unsigned short>(data2);
  out->Data3 = static_cast<unsigned short>(data3);
  std::memcpy(out->Data4, &low, 4);  // little-endian: byte i lands at Data4[i]
  std::memcpy(out->Data4 + 4, &high, 4);
  return true;
}

}  // namespace oxcore
