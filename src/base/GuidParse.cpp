#include "base/GuidParse.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Without branches per digit: a non-digit sets bits above the low four in
// `bad`, and so does a unit past 0xFF (through c >> 4, which is at least
// 0x10 for those; c >> 8 would let 0x100..0xFFF pass as their low byte).
bool ReadHex(const wchar_t* text, int count, unsigned long* value) {
  unsigned long v = 0;
  unsigned bad = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned c = text[i];
    const unsigned d = kHex.value[c & 0xFF];
    bad |= d | (c >> 4);
    v = (v << 4) | (d & 0xF);
  }
  if (bad & ~0xFu) return false;
  *value = v;
  return true;
}

// The digits one unit at a time: the reader of builds without SSE2.
bool ReadDigitsByUnit(const wchar_t* text, GUID* out) {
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

// Every x86 build has SSE2 (the 32-bit one is built for processors with
// it); elsewhere the digits are read one unit at a time.
#if defined(__SSE2__)
// The digit values of sixteen bytes stored to out; answers the mask of the
// bytes that are hex digits (bit i for byte i). Units past 0xFF were
// saturated to 0x00 or 0xFF by the pack, neither of which is a digit.
unsigned HexNibbles(__m128i bytes, unsigned char* out) {
  const __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  const __m128i value =
      _mm_or_si128(_mm_and_si128(isDigit, digit), _mm_andnot_si128(isDigit, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)));
}

// Bit u set for each digit position u of the braced form.
constexpr uint64_t DigitPositions() {
  uint64_t mask = 0;
  for (int u = 1; u < 37; ++u) {
    if (u != 9 && u != 14 && u != 19 && u != 24) mask |= uint64_t{1} << u;
  }
  return mask;
}

// All 32 digits classified and converted sixteen units at a time, then
// paired into bytes. The text is 38 units long: the last load takes units
// 30..37, overlapping the one before, so nothing past the text is read.
bool ReadDigitsByBlock(const wchar_t* text, GUID* out) {
  const __m128i* units = reinterpret_cast<const __m128i*>(text);
  // nibble[u] for units 0..31; units 30..37 again at nibble[32..39].
  unsigned char nibble[48];
  const uint32_t head =
      HexNibbles(_mm_packus_epi16(_mm_loadu_si128(units), _mm_loadu_si128(units + 1)), nibble) |
      HexNibbles(_mm_packus_epi16(_mm_loadu_si128(units + 2), _mm_loadu_si128(units + 3)), nibble + 16) << 16;
  const __m128i tailUnits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 30));
  const uint32_t tail = HexNibbles(_mm_packus_epi16(tailUnits, tailUnits), nibble + 32) & 0xFF;
  constexpr uint64_t kDigits = DigitPositions();
  if ((head & static_cast<uint32_t>(kDigits)) != static_cast<uint32_t>(kDigits) ||
      (tail & static_cast<uint32_t>(kDigits >> 30)) != static_cast<uint32_t>(kDigits >> 30))
    return false;
  auto at = [&](int u) -> unsigned { return nibble[u < 32 ? u : u + 2]; };
  auto byte = [&](int u) -> unsigned { return at(u) << 4 | at(u + 1); };
  out->Data1 = static_cast<unsigned long>(byte(1)) << 24 | byte(3) << 16 | byte(5) << 8 | byte(7);
  out->Data2 = static_cast<unsigned short>(byte(10) << 8 | byte(12));
  out->Data3 = static_cast<unsigned short>(byte(15) << 8 | byte(17));
  const uint32_t low = byte(20) | byte(22) << 8 | byte(25) << 16 | static_cast<uint32_t>(byte(27)) << 24;
  const uint32_t high = byte(29) | byte(31) << 8 | byte(33) << 16 | static_cast<uint32_t>(byte(35)) << 24;
  std::memcpy(out->Data4, &low, 4);
  std::memcpy(out->Data4 + 4, &high, 4);
  return true;
}
#endif

// The braces and dashes in their places; the digits are read apart.
bool HasBracedShape(const wchar_t* text, std::size_t length) {
  return text && length == 38 && text[0] == L'{' && text[37] == L'}' && text[9] == L'-' && text[14] == L'-' &&
         text[19] == L'-' && text[24] == L'-';
}

}  // namespace

bool ParseBracedGuidByUnit(const wchar_t* text, std::size_t length, GUID* out) {
  return HasBracedShape(text, length) && ReadDigitsByUnit(text, out);
}

bool ParseBracedGuid(const wchar_t* text, std::size_t length, GUID* out) {
  if (!HasBracedShape(text, length)) return false;
#if defined(__SSE2__)
  return ReadDigitsByBlock(text, out);
#else
  return ReadDigitsByUnit(text, out);
#endif
}

}  // namespace oxcore
