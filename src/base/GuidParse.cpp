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
// The digit values of sixteen bytes; *digits gets the mask of the bytes
// that are hex digits (bit i for byte i). Units past 0xFF were saturated to
// 0x00 or 0xFF by the pack, neither of which is a digit.
__m128i HexNibbles(__m128i bytes, unsigned* digits) {
  const __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  *digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)));
  return _mm_or_si128(_mm_and_si128(isDigit, digit), _mm_andnot_si128(isDigit, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

// Pairs of digit values made bytes: the byte of lanes 2j and 2j+1 in the
// low byte of 16-bit lane j, the high byte cleared.
__m128i PairBytes(__m128i nibbles) {
  return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(nibbles, 4), _mm_srli_epi16(nibbles, 8)), _mm_set1_epi16(0xFF));
}

// 2 or 4 units at `at` as the low 8 bytes of a block (no unit past them).
__m128i FourUnits(const wchar_t* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); }

// The 32 digits gathered in their order by loads that skip the dashes (and
// read nothing past the text: units 1..8, 10..13 with 15..18, 20..23 with
// 25..28, 29..36), narrowed, converted and paired into the GUID's 16 bytes
// in text order, all in registers: stored to memory and read back a byte at
// a time, they stalled loads on store forwarding.
bool ReadDigitsByBlock(const wchar_t* text, GUID* out) {
  const __m128i first = _mm_packus_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 1)),
      _mm_unpacklo_epi64(FourUnits(text + 10), FourUnits(text + 15)));
  const __m128i second = _mm_packus_epi16(_mm_unpacklo_epi64(FourUnits(text + 20), FourUnits(text + 25)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 29)));
  unsigned firstDigits, secondDigits;
  const __m128i bytes = _mm_packus_epi16(PairBytes(HexNibbles(first, &firstDigits)),
                                         PairBytes(HexNibbles(second, &secondDigits)));
  if ((firstDigits & secondDigits) != 0xFFFF) return false;
  // Data1..Data3 are written big-endian; Data4 in text order.
  const uint32_t head = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
  const unsigned data2 = static_cast<unsigned>(_mm_extract_epi16(bytes, 2));
  const unsigned data3 = static_cast<unsigned>(_mm_extract_epi16(bytes, 3));
  out->Data1 = static_cast<unsigned long>(__builtin_bswap32(head));
  out->Data2 = static_cast<unsigned short>((data2 >> 8) | (data2 << 8));
  out->Data3 = static_cast<unsigned short>((data3 >> 8) | (data3 << 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out->Data4), _mm_unpackhi_epi64(bytes, bytes));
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
