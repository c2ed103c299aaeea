#include "text_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace xparam {
namespace {

XString Widen(const char* s, size_t n) { return XString(s, s + n); }

template <typename T>
XString FormatFloating(T value) {
  if (std::isnan(value)) return XP_TEXT("nan");
  if (std::isinf(value)) return value < 0 ? XP_TEXT("-inf") : XP_TEXT("inf");
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Widen(buffer, static_cast<size_t>(r.ptr - buffer));
}

// The text between XML whitespace at both ends (empty when blank).
template <typename C>
std::basic_string_view<C> Trimmed(const C* text, size_t length) {
  size_t b = 0, e = length;
  while (b < e && IsXmlSpace(static_cast<XChar>(text[b]))) ++b;
  while (e > b && IsXmlSpace(static_cast<XChar>(text[e - 1]))) --e;
  return std::basic_string_view<C>(text + b, e - b);
}

// A decimal integer over bytes or UTF-16 units alike (digits are ASCII).
template <typename C>
bool ParseIntegerUnits(const C* text, size_t length, bool* negative, uint64_t* magnitude) {
  const std::basic_string_view<C> s = Trimmed(text, length);
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  // Overflow tested against constants: a 64-bit division per digit is a
  // library call on 32-bit targets.
  constexpr uint64_t kTenth = UINT64_MAX / 10;
  constexpr unsigned kLastDigit = UINT64_MAX % 10;
  uint64_t m = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    unsigned d = static_cast<unsigned>(s[i] - '0');
    if (m > kTenth || (m == kTenth && d > kLastDigit)) return false;
    m = m * 10 + d;
  }
  *negative = neg && m != 0;
  *magnitude = m;
  return true;
}

// Calls read(ascii, size) with a trimmed ASCII copy of a number's text (on
// the stack when it is short, as numbers are); false when the text is blank
// or holds anything else.
template <typename Read>
bool WithNarrow(const XChar* text, size_t length, Read&& read) {
  const std::basic_string_view<XChar> t = Trimmed(text, length);
  if (t.empty()) return false;
  char small[64];
  std::string big;
  char* out = small;
  if (t.size() > sizeof small) {
    big.resize(t.size());
    out = &big[0];
  }
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == 0 || t[i] >= 0x80) return false;
    out[i] = static_cast<char>(t[i]);
  }
  return read(out, t.size());
}

// Powers of ten a double holds exactly.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

#if defined(__i386__) || defined(__x86_64__)
// x86: a plain decimal past the division of ReadWrittenDecimal (digits
// from 2^53, up to 18 of them, or more places than it takes), read in the
// x87 unit's 64-bit precision. Once more rounded, the quotient is the
// correctly rounded value unless it lies on a halfway point between two
// values of T (the decimal lies on the same side of every other such point),
// which is seen in the bits rounded off and left to from_chars; so is any
// precision or rounding mode other than nearest, to 53 or 64 bits. Most
// doubles as the writer writes them have 16 or 17 digits, which from_chars
// reads in three or four times as long (on 32-bit x86 with 64-bit
// multiplies made of 32-bit ones).
template <typename T>
bool ReadLongDecimal(uint64_t m, size_t fraction, bool negative, T* value) {
  static constexpr long double kTens[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                          1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                          1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};  // 5^27 < 2^63
  static_assert(sizeof(long double) >= 10, "the x87 format");
  unsigned short control;
  __asm__ __volatile__("fnstcw %0" : "=m"(control));
  if ((control & 0x0C00) != 0 || (control & 0x0200) == 0) return false;
  if (fraction >= sizeof kTens / sizeof kTens[0] || m >= (uint64_t(1) << 63)) return false;
  const long double x = static_cast<long double>(static_cast<int64_t>(m)) / kTens[fraction];
  uint64_t significand;
  std::memcpy(&significand, &x, sizeof significand);
  constexpr unsigned kRoundedOff = sizeof(T) == sizeof(float) ? 64 - 24 : 64 - 53;
  if ((significand & ((uint64_t(1) << kRoundedOff) - 1)) == uint64_t(1) << (kRoundedOff - 1)) return false;
  const T v = static_cast<T>(x);
  *value = negative ? -v : v;
  return true;
}
#endif

// Adds the digits from *q on to *acc, up to nine of them in all (*count),
// passing over one point (*point, never at p, the first digit's place);
// stops at the end or at the ninth digit, false at anything else. Inlined,
// so that the numbers stay in registers.
inline __attribute__((always_inline)) bool GatherDigits(const char** q, const char* e, const char* p,
                                                        const char** point, uint32_t* acc, unsigned* count) {
  for (; *q < e && *count < 9; ++*q) {
    const unsigned d = static_cast<unsigned>(**q - '0');
    if (d <= 9) {
      *acc = *acc * 10 + d;
      ++*count;
    } else if (**q == '.' && !*point && *q != p) {
      *point = *q;
    } else {
      return false;
    }
  }
  return true;
}

// A decimal exactly as the writer writes most numbers ("-12.375": a sign,
// digits, at most one point between digits; no spaces, no exponent, at most
// 18 digits) read by one division that rounds correctly: its digits, as an
// integer below 2^53, are exact in a double, and so is the power of ten. For
// a float the double is rounded again, which is still exact while at most 8
// digits follow the point (the decimal cannot then lie within a double's
// rounding of a halfway point between two floats without being on it). On
// x86 larger integers go to ReadLongDecimal. False, with *value untouched,
// for anything else: from_chars reads it. The x87 unit of 32-bit x86 would
// round to 64 bits first, so there the division is made with SSE2, or not
// at all.
//
// The digits are gathered in one pass as two numbers of nine digits at
// most, in 32 bits: a chain of 64-bit multiplies by ten is three
// instructions a digit on 32-bit x86, each waiting for the one before.
template <typename T>
#if defined(__i386__) && defined(__SSE2__)
__attribute__((target("fpmath=sse")))
#endif
bool ReadWrittenDecimal(const char* b, size_t size, T* value) {
#if defined(__i386__) && !defined(__SSE2__)
  return false;
#endif
  const char* e = b + size;
  const bool negative = size > 0 && *b == '-';
  const char* p = b + negative;
  const char* q = p;
  const char* point = nullptr;
  uint32_t hi = 0, lo = 0;
  unsigned n = 0, tail = 0;  // digits in hi, in lo
  if (!GatherDigits(&q, e, p, &point, &hi, &n) || !GatherDigits(&q, e, p, &point, &lo, &tail) || q != e)
    return false;  // not a plain decimal, or more than 18 digits
  if (n == 0 || (point && point + 1 == e)) return false;
  const size_t fraction = point ? static_cast<size_t>(e - point - 1) : 0;
  static constexpr uint32_t kTens32[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  const uint64_t digits = uint64_t(hi) * kTens32[tail] + lo;  // one 32-bit multiply on 32-bit x86
  if (digits <= (uint64_t(1) << 53) && fraction <= (sizeof(T) == sizeof(float) ? 8 : 22)) {
    // Exact: hi * 10^tail and the sum are integers no larger than 2^53.
    double x = static_cast<double>(static_cast<int32_t>(hi));
    if (tail != 0) x = x * kExactTens[tail] + static_cast<double>(static_cast<int32_t>(lo));
    const double v = x / kExactTens[fraction];
    *value = static_cast<T>(negative ? -v : v);
    return true;
  }
#if defined(__i386__) || defined(__x86_64__)
  return ReadLongDecimal(digits, fraction, negative, value);
#else
  return false;
#endif
}

template <typename T>
bool ParseFloating(const char* text, size_t length, T* value) {
  const std::string_view s = Trimmed(text, length);
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  if (ReadWrittenDecimal(b, s.size(), value)) return true;
  if (*b == '+') {
    ++b;
    if (b == e || *b == '-' || *b == '+') return false;
  }
  T v;
  auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e) return false;
  *value = v;
  return true;
}

}  // namespace

XString FormatSigned(int64_t value) {
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Widen(buffer, static_cast<size_t>(r.ptr - buffer));
}

XString FormatUnsigned(uint64_t value) {
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Widen(buffer, static_cast<size_t>(r.ptr - buffer));
}

XString FormatDouble(double value) { return FormatFloating(value); }
XString FormatFloat(float value) { return FormatFloating(value); }

XString FormatPointer(const void* value) {
  char buffer[32] = {'0', 'x'};
  auto r = std::to_chars(buffer + 2, buffer + sizeof buffer, reinterpret_cast<uintptr_t>(value), 16);
  return Widen(buffer, static_cast<size_t>(r.ptr - buffer));
}

bool ParseInteger(const char* text, size_t length, bool* negative, uint64_t* magnitude) {
  return ParseIntegerUnits(text, length, negative, magnitude);
}

bool ParseDouble(const char* text, size_t length, double* value) { return ParseFloating(text, length, value); }
bool ParseFloat(const char* text, size_t length, float* value) { return ParseFloating(text, length, value); }

bool ParseBool(const char* text, size_t length, bool* value) {
  const std::string_view n = Trimmed(text, length);
  if (n.empty() || n.size() > 5) return false;
  char s[5];
  for (size_t i = 0; i < n.size(); ++i) {
    char c = n[i];
    s[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view word(s, n.size());
  if (word == "true" || word == "1") {
    *value = true;
    return true;
  }
  if (word == "false" || word == "0") {
    *value = false;
    return true;
  }
  return false;
}

bool ParsePointer(const char* text, size_t length, void** value) {
  const std::string_view s = Trimmed(text, length);
  if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  uintptr_t v = 0;
  auto r = std::from_chars(s.data() + 2, s.data() + s.size(), v, 16);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  *value = reinterpret_cast<void*>(v);
  return true;
}

// UTF-16 text: integers read as they stand, the rest narrowed (non-ASCII
// refused) and read as above.
bool ParseInteger(const XChar* text, size_t length, bool* negative, uint64_t* magnitude) {
  return ParseIntegerUnits(text, length, negative, magnitude);
}

bool ParseDouble(const XChar* text, size_t length, double* value) {
  return WithNarrow(text, length, [value](const char* s, size_t n) { return ParseDouble(s, n, value); });
}

bool ParseFloat(const XChar* text, size_t length, float* value) {
  return WithNarrow(text, length, [value](const char* s, size_t n) { return ParseFloat(s, n, value); });
}

bool ParseBool(const XChar* text, size_t length, bool* value) {
  return WithNarrow(text, length, [value](const char* s, size_t n) { return ParseBool(s, n, value); });
}

bool ParsePointer(const XChar* text, size_t length, void** value) {
  return WithNarrow(text, length, [value](const char* s, size_t n) { return ParsePointer(s, n, value); });
}

}  // namespace xparam
