#include "tree_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base64.h"
#include "node.h"
#include "node_arena.h"
#include "spare_block.h"
#include "text_format.h"
#include "utf.h"
#include "xml_names.h"

namespace xparam {
namespace {

// Sixteen units at a time with SSE2, which every x86 build has (the 32-bit
// one is built for processors with SSE2); other processors read one unit at
// a time.
#if defined(__SSE2__)
#define XPARAM_BLOCKS 1
constexpr bool kBlocks = true;
#else
constexpr bool kBlocks = false;
#endif

// Input units: bytes of UTF-8 or UTF-16 code units. Markup is ASCII, so both
// are read by the same code; a unit past 0xFF looks up as a non-ASCII byte.
template <typename U>
unsigned Index(U u) {
  return u < 0x100 ? static_cast<unsigned>(u) : 0x80u;
}

// One test of a bit set (tab, LF, CR and space) instead of four compares.
template <typename U>
bool IsSpace(U c) {
  return c <= ' ' && ((uint64_t(1) << c) & ((uint64_t(1) << ' ') | (1u << '\t') | (1u << '\n') | (1u << '\r'))) != 0;
}

// Line and column (from 1) of the unit at `offset`: CR LF, lone CR and LF
// each end a line.
template <typename U>
void Locate(const U* text, size_t size, size_t offset, size_t* line, size_t* column) {
  size_t l = 1, c = 1;
  for (size_t i = 0; i < offset && i < size; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < offset && text[i + 1] == '\n'))) {
      ++l;
      c = 1;
    } else if (text[i] != '\r') {
      ++c;
    }
  }
  *line = l;
  *column = c;
}

// Where a DOCTYPE declaration ends; it is skipped whole, never interpreted.
// Quotes hide '>' and brackets, and brackets must balance. A literal must
// not move the end, though: read with quotes ignored (brackets skipped, or
// the first '>' at all when no space follows the keyword) the declaration
// must end at the same '>', else it is refused rather than guessed at. One
// scan follows both readings.
struct DoctypeEnd {
  enum Kind { kClosed, kNotClosed, kUnbalanced, kHidesMarkup };
  Kind kind;
  size_t at;  // kClosed: the closing '>'; kUnbalanced: the stray ']'
};

// s[start..] begins with "<!DOCTYPE"; n is the length of s.
template <typename U>
DoctypeEnd FindDoctypeEnd(const U* s, size_t n, size_t start) {
  const size_t from = start + 9;
  const bool spaced = from < n && IsSpace(s[from]);
  int brackets = 0;  // the quoted reading
  U quote = 0;
  int plainBrackets = 0;  // the reading with quotes ignored
  bool plainEnded = false;
  for (size_t i = from; i < n; ++i) {
    const U c = s[i];
    bool plainEndsHere = false;
    if (!plainEnded) {
      if (!spaced || plainBrackets == 0) {
        plainEndsHere = c == '>';
        if (spaced && c == '[') plainBrackets = 1;
      } else if (c == '[') {
        ++plainBrackets;
      } else if (c == ']') {
        --plainBrackets;
      }
    }
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (--brackets < 0) return DoctypeEnd{DoctypeEnd::kUnbalanced, i};
    } else if (c == '>' && brackets == 0) {
      return plainEndsHere ? DoctypeEnd{DoctypeEnd::kClosed, i} : DoctypeEnd{DoctypeEnd::kHidesMarkup, start};
    }
    if (plainEndsHere) plainEnded = true;
  }
  return DoctypeEnd{DoctypeEnd::kNotClosed, start};
}

// Reasons given in more than one place.
constexpr const char kBadReference[] = "malformed entity or character reference";
constexpr const char kBadValue[] = "a value that does not parse as its \"xp.type\"";

// Units equal to an ASCII token.
template <typename U>
bool Equals(const U* at, const char* token, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (at[i] != static_cast<unsigned char>(token[i])) return false;
  }
  return true;
}

// Names are short: a loop beats a call to memcmp.
template <typename U>
bool SameUnits(const U* a, const U* b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Bytes of names as the reader takes them: ASCII letters, '_', ':'
// and every non-ASCII byte start a name; digits, '-' and '.' may follow.
struct NameBytes {
  unsigned char start[256] = {};
  unsigned char rest[256] = {};
  constexpr NameBytes() {
    for (int c = 0; c < 256; ++c) {
      bool s = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
      start[c] = s;
      rest[c] = s || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
  }
};
constexpr NameBytes kName;

// Text bytes: 0 ordinary, 1 XML space, 2 needs a look ('<', '&', ']').
struct TextBytes {
  unsigned char kind[256] = {};
  constexpr TextBytes() {
    for (unsigned char c : {' ', '\t', '\n', '\r'}) kind[c] = 1;
    for (unsigned char c : {'<', '&', ']'}) kind[c] = 2;
  }
};
constexpr TextBytes kText;

// An entity or character reference at p[0] == '&': its length and the
// character it stands for, or 0 when it is malformed or unknown.
template <typename U>
size_t ReadReference(const U* p, const U* end, uint32_t* cp) {
  // The references a writer writes, first.
  if (end - p >= 5) {
    if (p[2] == 't' && p[3] == ';') {
      if (p[1] == 'l') return *cp = '<', 4;
      if (p[1] == 'g') return *cp = '>', 4;
    } else if (p[1] == 'a' && p[2] == 'm' && p[3] == 'p' && p[4] == ';') {
      return *cp = '&', 5;
    }
  }
  const U* semi = p + 1;
  while (semi < end && semi - p <= 12 && *semi != ';') ++semi;
  if (semi >= end || *semi != ';') return 0;
  const U* b = p + 1;
  size_t len = static_cast<size_t>(semi - b);
  size_t total = len + 2;
  auto is = [&](const char* name, size_t n) { return len == n && Equals(b, name, n); };
  if (is("amp", 3)) return *cp = '&', total;
  if (is("lt", 2)) return *cp = '<', total;
  if (is("gt", 2)) return *cp = '>', total;
  if (is("quot", 4)) return *cp = '"', total;
  if (is("apos", 4)) return *cp = '\'', total;
  if (len < 2 || b[0] != '#') return 0;
  uint32_t v = 0;
  if (b[1] == 'x') {
    if (len < 3) return 0;
    for (size_t i = 2; i < len; ++i) {
      U c = b[i];
      int d = (c >= '0' && c <= '9')   ? static_cast<int>(c - '0')
              : (c >= 'a' && c <= 'f') ? static_cast<int>(c - 'a' + 10)
              : (c >= 'A' && c <= 'F') ? static_cast<int>(c - 'A' + 10)
                                       : -1;
      if (d < 0) return 0;
      v = v * 16 + static_cast<uint32_t>(d);
      if (v > 0x10FFFF) return 0;
    }
  } else {
    for (size_t i = 1; i < len; ++i) {
      if (b[i] < '0' || b[i] > '9') return 0;
      v = v * 10 + static_cast<uint32_t>(b[i] - '0');
      if (v > 0x10FFFF) return 0;
    }
  }
  if (!IsXmlChar(v)) return 0;
  *cp = v;
  return total;
}

void PutUnit(uint32_t cp, XChar*& o) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    *o++ = static_cast<XChar>(0xD800 + (cp >> 10));
    *o++ = static_cast<XChar>(0xDC00 + (cp & 0x3FF));
  } else {
    *o++ = static_cast<XChar>(cp);
  }
}

// Bytes are tested a machine word at a time: eight on 64-bit targets, four
// on 32-bit ones, where 64-bit arithmetic costs two instructions or more.
using Word = uintptr_t;
constexpr Word kOnes = ~Word(0) / 0xFF;  // 0x01 in every byte
constexpr Word kHigh = kOnes * 0x80;

// True when one of the bytes of w is `byte`.
bool HasByte(Word w, unsigned char byte) {
  Word v = w ^ (kOnes * byte);
  return ((v - kOnes) & ~v & kHigh) != 0;
}

// Decoded units of a value or name: reused for every element, grown without
// the zero fill a std::basic_string resize does before each append.
class Units {
 public:
  Units() = default;
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;

  const XChar* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  // Room for n more units at the end, counted as used until Truncate. Never
  // null, even for no units (DecodeText answers null for a failure).
  XChar* Extend(size_t n) {
    if (capacity_ - size_ < n || !data_) Reserve(size_ + n);
    XChar* at = data_.get() + size_;
    size_ += n;
    return at;
  }
  // Keeps the first n units (n <= size()).
  void Truncate(size_t n) { size_ = n; }

 private:
  void Reserve(size_t n) {
    size_t capacity = std::max({n, capacity_ * 2, size_t(64)});
    std::unique_ptr<XChar[]> grown(new XChar[capacity]);
    std::copy(data_.get(), data_.get() + size_, grown.get());
    data_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<XChar[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Checked text as UTF-16, references decoded when `refs`, CR LF and
// lone CR read as LF when `cr` (XML's end-of-line handling). UTF-16 never
// needs more units than the input has units, so the room is made once.
// AppendText appends them to `out`.
#if defined(XPARAM_BLOCKS)
// Widens the leading ASCII bytes that are no '&' (when `refs`) and no CR
// (when `cr`) to units at o, 16 at a time while 16 remain; answers how many
// bytes. A block is written whole even when it stops inside: o has room for
// `size` units.
size_t WidenAsciiBlocks(const unsigned char* b, size_t size, bool refs, bool cr, XChar* o) {
  static_assert(sizeof(XChar) == 2, "UTF-16 code units");
  const __m128i zero = _mm_setzero_si128();
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i cret = _mm_set1_epi8('\r');
  size_t i = 0;
  for (; size - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    int stop = _mm_movemask_epi8(v);  // non-ASCII bytes
    if (refs) stop |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, amp));
    if (cr) stop |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, cret));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8), _mm_unpackhi_epi8(v, zero));
    if (stop != 0) return i + static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(stop)));
  }
  return i;
}
#endif

#if defined(XPARAM_BLOCKS)
// Copies the leading units that are no '&' (when `refs`) and no CR (when
// `cr`) to o, 8 at a time while 8 remain; answers how many units. A block is
// written whole even when it stops inside: o has room for `size` units.
size_t CopyUnitBlocks(const XChar* u, size_t size, bool refs, bool cr, XChar* o) {
  const __m128i amp = _mm_set1_epi16('&');
  const __m128i cret = _mm_set1_epi16('\r');
  size_t i = 0;
  for (; size - i >= 8; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
    int stop = 0;
    if (refs) stop |= _mm_movemask_epi8(_mm_cmpeq_epi16(v, amp));
    if (cr) stop |= _mm_movemask_epi8(_mm_cmpeq_epi16(v, cret));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), v);
    if (stop != 0) return i + static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(stop))) / 2;
  }
  return i;
}
#endif

#if defined(XPARAM_BLOCKS)
// Lanes of a 16-byte block: bytes, or 16-bit units.
// Classify sets *low for lanes below U+0020 and *other for lanes the block
// checks leave to the one-by-one check.
struct ByteLanes {
  static __m128i Equal(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
  static void Classify(__m128i v, __m128i* low, __m128i* other) {
    // Signed: non-ASCII bytes (negative) test low too, and so stop a block.
    *low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    *other = _mm_setzero_si128();
  }
};
struct UnitLanes {
  static __m128i Equal(__m128i v, char c) { return _mm_cmpeq_epi16(v, _mm_set1_epi16(c)); }
  static void Classify(__m128i v, __m128i* low, __m128i* other) {
    // Unsigned compares through signed ones: every unit biased by 0x8000.
    const __m128i biased = _mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000)));
    *low = _mm_cmplt_epi16(biased, _mm_set1_epi16(static_cast<short>(0x20 ^ 0x8000)));
    *other = _mm_cmpgt_epi16(biased, _mm_set1_epi16(static_cast<short>(0xD7FF ^ 0x8000)));  // surrogates and up
  }
};

// The scanners below read 16 bytes at a time: the text's own bytes, or
// for UTF-16 the scan bytes (TreeParser::Scan), ASCII as it is and every
// other unit a byte from 0x80, which no test below takes for markup or
// space and the name test takes for a name unit, as it should. They need
// 16 readable bytes.
inline __m128i Block16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// How many of the 16 units come before the first of `stops` (a lane mask),
// all of them when none.
inline unsigned Before(unsigned stops) { return stops ? static_cast<unsigned>(__builtin_ctz(stops)) : 16u; }

// The lanes of a block that are XML spaces.
inline __m128i SpaceLanes(__m128i v) {
  return _mm_or_si128(_mm_or_si128(ByteLanes::Equal(v, ' '), ByteLanes::Equal(v, '\t')),
                      _mm_or_si128(ByteLanes::Equal(v, '\n'), ByteLanes::Equal(v, '\r')));
}

// Text up to the first '<', '&' or ']' among the next 16 units: answers how
// many come before it, and sets *nonBlank to whether one of those is not an
// XML space.
unsigned TextBlock(const unsigned char* p, bool* nonBlank) {
  const __m128i v = Block16(p);
  const __m128i special = _mm_or_si128(_mm_or_si128(ByteLanes::Equal(v, '<'), ByteLanes::Equal(v, '&')),
                                       ByteLanes::Equal(v, ']'));
  const __m128i space = SpaceLanes(v);
  const unsigned n = Before(static_cast<unsigned>(_mm_movemask_epi8(special)));
  const unsigned before = n == 16 ? 0xFFFFu : (1u << n) - 1;
  *nonBlank = (~static_cast<unsigned>(_mm_movemask_epi8(space)) & before) != 0;
  return n;
}

// The lanes of a block that may continue a name (see
// NameBytes; every unit past ASCII may), as a mask.
inline unsigned NameLanes(__m128i v) {
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));  // 'A'..'Z' to 'a'..'z'
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                       _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), folded));
  // '-', '.', the digits and ':' are 0x2D..0x3A, bar '/'.
  const __m128i punct = _mm_andnot_si128(
      ByteLanes::Equal(v, '/'), _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x2C)), _mm_cmpgt_epi8(_mm_set1_epi8(0x3B), v)));
  const __m128i nonAscii = _mm_cmplt_epi8(v, _mm_setzero_si128());
  const __m128i name = _mm_or_si128(_mm_or_si128(letter, punct), _mm_or_si128(ByteLanes::Equal(v, '_'), nonAscii));
  return static_cast<unsigned>(_mm_movemask_epi8(name));
}
// How many of the next 16 units come before the first one that may not
// continue a name.
unsigned NameBlock(const unsigned char* p) {
  return Before(~NameLanes(Block16(p)) & 0xFFFFu);
}

// How many of the next 16 units of an attribute value come before its
// closing quote, a '<' or a '&', all of them when none.
unsigned ValueBlock(const unsigned char* p, char quote) {
  const __m128i v = Block16(p);
  const __m128i stop = _mm_or_si128(_mm_or_si128(ByteLanes::Equal(v, quote), ByteLanes::Equal(v, '<')),
                                    ByteLanes::Equal(v, '&'));
  return Before(static_cast<unsigned>(_mm_movemask_epi8(stop)));
}

// Whether the first `bytes` (at most 16) of a and b are the same. Needs 16
// readable bytes at both.
bool SameBlock(const void* a, const void* b, unsigned bytes) {
  const __m128i x = _mm_loadu_si128(static_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(static_cast<const __m128i*>(b));
  const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
  return (differ & ((1u << bytes) - 1)) == 0;
}

// Of 32 bytes (all readable): the lanes where a and b hold the same byte,
// and the lanes past ASCII, as masks.
inline uint32_t SameLanes32(const unsigned char* a, const unsigned char* b) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Block16(a), Block16(b)))) |
         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Block16(a + 16), Block16(b + 16)))) << 16;
}
inline uint32_t HighLanes32(const unsigned char* p) {
  return static_cast<uint32_t>(_mm_movemask_epi8(Block16(p))) |
         static_cast<uint32_t>(_mm_movemask_epi8(Block16(p + 16))) << 16;
}

// The length in bytes of the leading 16-byte blocks of characters XML allows
// that need no closer look: ASCII from U+0020 (bytes), U+0020..U+D7FF
// (units), tabs and line breaks; notes a CR among them.
template <class Lanes>
size_t PlainBlocks(const void* text, size_t bytes, bool* cr) {
  const char* b = static_cast<const char*>(text);
  __m128i crs = _mm_setzero_si128();
  size_t i = 0;
  for (; bytes - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i low, other;
    Lanes::Classify(v, &low, &other);
    // One test per block: most blocks of a document hold a line break, so
    // a first test for "nothing low" would go either way.
    const __m128i isCr = Lanes::Equal(v, '\r');
    const __m128i allowed = _mm_or_si128(_mm_or_si128(Lanes::Equal(v, '\t'), Lanes::Equal(v, '\n')), isCr);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(allowed, low), other)) != 0) break;
    crs = _mm_or_si128(crs, isCr);
  }
  if (_mm_movemask_epi8(crs) != 0) *cr = true;
  return i;
}

// The same for UTF-16, sixteen units a pass narrowed by one unsigned pack:
// units from U+0100 to U+7FFF become 0xFF, plain like every byte from 0x20,
// and units from U+8000 become 0, which sends the pass to the exact test of
// PlainBlocks. Answers a count of units. Writes the scan bytes (ScanByte)
// of every block it reads: the OR of the unsigned and the signed saturating
// packs, 0x80..0x7FFF giving 0xFF, 0x8000 and up 0x80.
size_t PlainUnits(const XChar* text, size_t size, bool* cr, unsigned char* scan) {
  __m128i crs = _mm_setzero_si128();
  size_t i = 0;
  for (; size - i >= 16; i += 16) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 8));
    const __m128i b = _mm_packus_epi16(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(scan + i), _mm_or_si128(b, _mm_packs_epi16(lo, hi)));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(b, _mm_set1_epi8(0x1F)), b);  // b <= 0x1F
    const __m128i isCr = ByteLanes::Equal(b, '\r');
    const __m128i allowed = _mm_or_si128(_mm_or_si128(ByteLanes::Equal(b, '\t'), ByteLanes::Equal(b, '\n')), isCr);
    if (_mm_movemask_epi8(_mm_andnot_si128(allowed, low)) != 0) {
      const size_t n = PlainBlocks<UnitLanes>(text + i, 16 * sizeof(XChar), cr) / sizeof(XChar);
      if (n < 16) {
        i += n;
        break;
      }
    }
    crs = _mm_or_si128(crs, isCr);
  }
  if (_mm_movemask_epi8(crs) != 0) *cr = true;
  return i;
}
#endif

// DecodeText writes them at o (room for `size` units) and answers the end,
// or null when the text does not decode.
template <typename U>
XChar* DecodeText(const U* text, size_t size, bool refs, bool cr, XChar* o) {
  if (sizeof(U) > 1 && !refs && !cr) return std::copy(text, text + size, o);
  size_t i = 0;
  while (i < size) {
#if defined(XPARAM_BLOCKS)
    if constexpr (sizeof(U) > 1) {
      const size_t n = CopyUnitBlocks(text + i, size - i, refs, cr, o);
      i += n;
      o += n;
      if (i >= size) break;
    }
#endif
    if (sizeof(U) == 1) {
#if defined(XPARAM_BLOCKS)
      const size_t n = WidenAsciiBlocks(reinterpret_cast<const unsigned char*>(text) + i, size - i, refs, cr, o);
      i += n;
      o += n;
#endif
      // A word of ASCII bytes without '&' or CR at a time.
      while (size - i >= sizeof(Word)) {
        Word w;
        std::memcpy(&w, text + i, sizeof w);
        if ((w & kHigh) || (refs && HasByte(w, '&')) || (cr && HasByte(w, '\r'))) break;
        for (size_t k = 0; k < sizeof(Word); ++k) o[k] = static_cast<XChar>(text[i + k]);
        o += sizeof(Word);
        i += sizeof(Word);
      }
      if (i >= size) break;
    }
    U c = text[i];
    if (c == '&' && refs) {
      uint32_t cp;
      size_t k = ReadReference(text + i, text + size, &cp);
      if (k == 0) return nullptr;
      i += k;
      PutUnit(cp, o);
    } else if (c == '\r' && cr) {
      *o++ = '\n';
      ++i;
      if (i < size && text[i] == '\n') ++i;
    } else if (c < 0x80 || sizeof(U) > 1) {
      *o++ = static_cast<XChar>(c);
      ++i;
    } else {
      uint32_t cp;
      if (!NextUtf8(reinterpret_cast<const unsigned char*>(text), size, &i, &cp)) return nullptr;
      PutUnit(cp, o);
    }
  }
  return o;
}

template <typename U>
bool AppendText(const U* text, size_t size, bool refs, bool cr, Units* out) {
  XChar* end = DecodeText(text, size, refs, cr, out->Extend(size));
  if (!end) return false;
  out->Truncate(static_cast<size_t>(end - out->data()));
  return true;
}

bool IsBlank(const XChar* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (!IsXmlSpace(text[i])) return false;
  }
  return true;
}

// The largest value of each integer type, kTypeChar to kTypeUInt (a
// table: the types come mixed, and a switch mispredicts); a signed type's
// smallest is one less than minus its largest.
constexpr uint64_t kIntegerMax[] = {INT8_MAX,  UINT8_MAX,  INT16_MAX, UINT16_MAX, INT32_MAX,
                                    UINT32_MAX, INT64_MAX, UINT64_MAX, INT32_MAX,  UINT32_MAX};
static_assert(kTypeUInt - kTypeChar + 1 == sizeof kIntegerMax / sizeof kIntegerMax[0], "one per integer type");

// The "xp.type" marks. Their first two letters and length tell them apart
// (MarkSlot, checked below), so a mark is compared with one name at most.
struct MarkName {
  const char* name;
  size_t size;
  int type;  // -1: "escaped"
};
constexpr MarkName kMarks[] = {
    {"int", 3, kTypeInt},           {"char", 4, kTypeChar},         {"long", 4, kTypeLong},
    {"uint", 4, kTypeUInt},         {"bool", 4, kTypeBool},         {"blob", 4, kTypeBlob},
    {"uchar", 5, kTypeUChar},       {"short", 5, kTypeShort},       {"ulong", 5, kTypeULong},
    {"float", 5, kTypeFloat},       {"ushort", 6, kTypeUShort},     {"double", 6, kTypeDouble},
    {"string", 6, kTypeString},     {"pointer", 7, kTypePointer},   {"unknown", 7, kTypeUnknown},
    {"escaped", 7, -1},             {"longlong", 8, kTypeLongLong}, {"dispatch", 8, kTypeDispatch},
    {"ulonglong", 9, kTypeULongLong}, {"longdouble", 10, kTypeLongDouble},
};
constexpr size_t kMarkCount = sizeof kMarks / sizeof kMarks[0];

constexpr unsigned MarkSlot(unsigned first, unsigned second, size_t size) {
  return (first + second + static_cast<unsigned>(size) * 7) & 31;
}

// The marks by slot, their names padded to a 16-byte block as bytes and as
// units (the units of names of up to 8), for compares of one block.
struct MarkInSlot {
  char bytes[16] = {};
  XChar units[8] = {};
  unsigned char size = 0;  // 0: no mark here
  signed char type = 0;
  const void* In(const unsigned char*) const { return bytes; }
  const void* In(const XChar*) const { return units; }
};
struct MarkSlots {
  MarkInSlot slot[32] = {};
  bool apart = true;  // no two marks share a slot
  constexpr MarkSlots() {
    for (const MarkName& m : kMarks) {
      MarkInSlot& e = slot[MarkSlot(static_cast<unsigned char>(m.name[0]), static_cast<unsigned char>(m.name[1]), m.size)];
      if (e.size != 0) apart = false;
      e.size = static_cast<unsigned char>(m.size);
      e.type = static_cast<signed char>(m.type);
      for (size_t k = 0; k < m.size; ++k) {
        e.bytes[k] = m.name[k];
        if (k < 8) e.units[k] = static_cast<unsigned char>(m.name[k]);
      }
    }
  }
};
constexpr MarkSlots kMarkSlots;
static_assert(kMarkSlots.apart, "two marks share a slot: change MarkSlot");

// The "xp.type" code of a mark (0 when unknown); escaped answers -1.
// `roomy`: 16 bytes are readable at mark, and the compare can be one block.
template <typename T>
int TypeOfMark(const T* mark, size_t size, bool roomy) {
  if (size < 3 || size > 10) return 0;
  const MarkInSlot& e = kMarkSlots.slot[MarkSlot(mark[0], mark[1], size)];
  if (e.size != size) return 0;
#if defined(XPARAM_BLOCKS)
  if (roomy && size * sizeof(T) <= 16)
    return SameBlock(mark, e.In(mark), static_cast<unsigned>(size * sizeof(T))) ? e.type : 0;
#else
  (void)roomy;
#endif
  return Equals(mark, e.bytes, size) ? e.type : 0;
}

// The mark attributes' names as bytes and as units.
struct MarkAttribute {
  char bytes[16] = {};
  XChar units[16] = {};
  size_t size = 0;
  template <size_t N>
  constexpr explicit MarkAttribute(const char (&name)[N]) : size(N - 1) {
    static_assert(N <= 16, "mark attribute names are short");
    for (size_t i = 0; i + 1 < N; ++i) {
      bytes[i] = name[i];
      units[i] = static_cast<unsigned char>(name[i]);
    }
  }
  const void* In(const unsigned char*) const { return bytes; }
  const void* In(const XChar*) const { return units; }
};
constexpr MarkAttribute kTypeMark(kAttrType);
constexpr MarkAttribute kValueMark(kAttrValue);
constexpr MarkAttribute kNameMark(kAttrName);

// Numbers read where they stand: bytes of UTF-8 input as they are, UTF-16
// units through the narrowing parsers.
inline const char* Bytes(const unsigned char* text) { return reinterpret_cast<const char*>(text); }
inline const XChar* Bytes(const XChar* text) { return text; }

// Types whose value is read from the text alone (no decoded string kept).
bool IsScalar(int type) {
  switch (type) {
    case kTypeChar: case kTypeUChar: case kTypeShort: case kTypeUShort: case kTypeLong: case kTypeULong:
    case kTypeInt: case kTypeUInt: case kTypeLongLong: case kTypeULongLong: case kTypeFloat: case kTypeDouble:
    case kTypeLongDouble: case kTypeBool: case kTypePointer: case kTypeUnknown: case kTypeDispatch:
      return true;
    default:
      return false;
  }
}

// A number as written by the writer (digits alone, at most 19 of them, so
// no overflow): read here; anything else (a sign, spaces, more digits) is
// left to ParseInteger.
template <typename T>
bool PlainDigits(const T* text, size_t n, uint64_t* m) {
  if (n == 0 || n > 19) return false;
  // Nine digits fit 32 bits, where a multiply is one instruction on every
  // target (a 64-bit one is three on 32-bit x86).
  const size_t head = n < 9 ? n : 9;
  uint32_t h = 0;
  for (size_t i = 0; i < head; ++i) {
    const unsigned d = static_cast<unsigned>(text[i]) - '0';
    if (d > 9) return false;
    h = h * 10 + d;
  }
  uint64_t v = h;
  for (size_t i = head; i < n; ++i) {
    const unsigned d = static_cast<unsigned>(text[i]) - '0';
    if (d > 9) return false;
    v = v * 10 + d;
  }
  *m = v;
  return true;
}

template <typename T>
bool ReadInteger(const T* text, size_t n, bool* negative, uint64_t* m) {
  if (PlainDigits(text, n, m)) {
    *negative = false;
    return true;
  }
  return ParseInteger(Bytes(text), n, negative, m);
}

// A floating-point number: bytes read where they stand; UTF-16 units of a
// short ASCII number narrowed here, the rest by the narrowing parsers.
template <typename F>
bool ReadFloating(const unsigned char* text, size_t n, F* value) {
  if constexpr (sizeof(F) == sizeof(float)) {
    return ParseFloat(Bytes(text), n, value);
  } else {
    return ParseDouble(Bytes(text), n, value);
  }
}
template <typename F>
bool ReadFloating(const XChar* text, size_t n, F* value) {
  // Narrowed whole and looked at once (a loop without exits the compiler
  // makes blocks of); a unit of 0 narrows to a byte no parser takes.
  char narrow[32];
  unsigned seen = 0;
  const bool ascii = n <= sizeof narrow && [&] {
    for (size_t i = 0; i < n; ++i) {
      seen |= text[i];
      narrow[i] = static_cast<char>(text[i]);
    }
    return seen < 0x80;
  }();
  if constexpr (sizeof(F) == sizeof(float)) {
    return ascii ? ParseFloat(narrow, n, value) : ParseFloat(text, n, value);
  } else {
    return ascii ? ParseDouble(narrow, n, value) : ParseDouble(text, n, value);
  }
}

// The value of a scalar type from its text.
template <typename T>
bool DecodeScalar(int type, const T* text, size_t n, Value* value) {
  const auto* t = Bytes(text);
  switch (type) {
    case kTypeChar:
    case kTypeShort:
    case kTypeLong:
    case kTypeInt:
    case kTypeLongLong: {
      const uint64_t max = kIntegerMax[type - kTypeChar];
      bool negative;
      uint64_t m;
      if (!ReadInteger(text, n, &negative, &m)) return false;
      if (negative) {
        if (m > max + 1) return false;
        value->SetSigned(type, m == max + 1 ? -static_cast<int64_t>(max) - 1 : -static_cast<int64_t>(m));
      } else {
        if (m > max) return false;
        value->SetSigned(type, static_cast<int64_t>(m));
      }
      return true;
    }
    case kTypeUChar:
    case kTypeUShort:
    case kTypeULong:
    case kTypeUInt:
    case kTypeULongLong: {
      bool negative;
      uint64_t m;
      if (!ReadInteger(text, n, &negative, &m) || negative || m > kIntegerMax[type - kTypeChar]) return false;
      value->SetUnsigned(type, m);
      return true;
    }
    case kTypeFloat: {
      float f;
      if (!ReadFloating(text, n, &f)) return false;
      value->SetFloat(f);
      return true;
    }
    case kTypeDouble:
    case kTypeLongDouble: {
      double d;
      if (!ReadFloating(text, n, &d)) return false;
      value->SetDouble(type, d);
      return true;
    }
    case kTypeBool: {
      // As the writer writes them, or else as ParseBool reads them.
      bool b;
      if (n == 4 && Equals(text, "true", 4)) {
        b = true;
      } else if (n == 5 && Equals(text, "false", 5)) {
        b = false;
      } else if (!ParseBool(t, n, &b)) {
        return false;
      }
      value->SetBool(b);
      return true;
    }
    case kTypePointer: {
      void* p;
      if (!ParsePointer(t, n, &p)) return false;
      value->SetPointer(p);
      return true;
    }
    case kTypeUnknown:
    case kTypeDispatch:
      return true;  // an interface does not survive its document: empty
    default:
      return false;
  }
}

// The value of one element from its "xp.type" code (0: unmarked, -1:
// escaped) and decoded text.
bool DecodeValue(bool marked, int type, const Units& text, NodeArena* arena, Value* value) {
  if (!marked) {
    if (!text.empty()) value->SetText(MakeTextIn(arena, text.data(), text.size()));
    return true;
  }
  if (type == -1) {
    XString plain;
    if (!UnescapeText(text.data(), text.size(), &plain)) return false;
    value->SetText(MakeTextIn(arena, plain));
    return true;
  }
  if (IsScalar(type)) return DecodeScalar(type, text.data(), text.size(), value);
  switch (type) {
    case kTypeString:
      value->SetText(MakeTextIn(arena, text.data(), text.size()));
      return true;
    case kTypeBlob: {
      std::vector<unsigned char> bytes;
      if (!Base64Decode(text.data(), text.size(), &bytes)) return false;
      value->SetBytes(MakeBytes(std::move(bytes)));
      return true;
    }
    default:
      return false;  // unknown type name
  }
}

// Whether the name of `size` units at `name` is the one at `earlier`, which
// comes before it in the text; `roomy`: 16 bytes are readable at `name` (and
// so at `earlier`), and the compare can be one block.
template <typename U>
inline __attribute__((always_inline)) bool SameEarlierName(const U* earlier, const U* name, size_t size, bool roomy) {
#if defined(XPARAM_BLOCKS)
  if (roomy && size * sizeof(U) <= 16) return SameBlock(earlier, name, static_cast<unsigned>(size * sizeof(U)));
#else
  (void)roomy;
#endif
  return SameUnits(earlier, name, size);
}

// The start tag of a typed leaf (<a xp.type="int">) as it was read, its
// scan bytes all ASCII, and its type. A tag that holds the same bytes holds
// the same units, so it is the same name, mark and type.
struct LeafTag {
  unsigned char bytes[32] = {};
  uint32_t lanes = 0;  // the tag's lanes of `bytes`, as a mask; 0: none kept
  int type = 0;
};

// Names of one document: equal names share one text buffer. The references
// handed out are counted in the table and added to each text once, when the
// table goes (the parse's end): one atomic operation per name instead of one
// per element. Until then each text carries a bias no document reaches, so a
// name dropped during the parse (replaced by "xp.name") never frees it.
template <typename U>
class NameTable {
 public:
  explicit NameTable(NodeArena* arena) : slots_(64), arena_(arena) {}
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  ~NameTable() {
    for (Slot& s : slots_) {
      if (s.text) s.text->Settle(s.uses - kBias);
    }
  }

  // The shared text of a name. `roomy`: 16 bytes are readable at name (see
  // SameEarlierName).
  bool Get(const U* name, size_t size, bool roomy, TextRef* out) {
    // Names come round in the same order (a record's fields, again and
    // again): the one that followed the previous name last time is tried
    // before hashing.
    if (guess_ != kNone) {
      const Slot& g = slots_[guess_];
      if (g.size == size && SameEarlierName(g.name, name, size, roomy)) return Hand(guess_, out);
    }
    return Find(name, size, out);
  }

#if defined(XPARAM_BLOCKS)
  // The leaf tag kept with the name expected next (see Get), or null; and
  // that name handed out as Get would hand it, once the tag was found.
  const LeafTag* ExpectedLeaf() const {
    return guess_ != kNone && slots_[guess_].leaf.lanes != 0 ? &slots_[guess_].leaf : nullptr;
  }
  void HandExpected(TextRef* out) { Hand(guess_, out); }
  // Keeps the start tag (`size` scan bytes at `scan`, 32 of them readable)
  // of a typed leaf with the name handed out last; one not all ASCII or
  // longer than 32 units is forgotten.
  void KeepLeaf(const unsigned char* scan, size_t size, int type) {
    if (last_ == kNone) return;
    LeafTag& leaf = slots_[last_].leaf;
    const uint32_t lanes = size >= 32 ? ~uint32_t(0) : (uint32_t(1) << size) - 1;
    if (size > 32 || (HighLanes32(scan) & lanes) != 0) {
      leaf.lanes = 0;
      return;
    }
    std::memcpy(leaf.bytes, scan, sizeof leaf.bytes);
    leaf.lanes = lanes;
    leaf.type = type;
  }
#endif

 private:
  bool Find(const U* name, size_t size, TextRef* out) {
    uint32_t h = Hash(name, size);
    size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    for (;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.text) break;
      if (s.hash == h && s.size == size && SameUnits(s.name, name, size)) return Hand(i, out);
    }
    Units& wide = wide_;
    wide.clear();
    if (!AppendText(name, size, false, false, &wide)) return false;
    if ((used_ + 1) * 2 > slots_.size()) {
      Grow();
      mask = slots_.size() - 1;
      i = h & mask;
      while (slots_[i].text) i = (i + 1) & mask;
    }
    SharedText* text = SharedText::NewIn(arena_, wide.data(), wide.size());
    text->Settle(kBias - 1);  // its one reference becomes the bias
    slots_[i] = Slot{name, size, h, 0, text, kNone, LeafTag{}};
    ++used_;
    return Hand(i, out);
  }

  // More than any document can hold references (elements take 4 bytes at
  // least), less than half a 32-bit counter.
  static constexpr long kBias = 1L << 30;

  static constexpr size_t kNone = ~size_t(0);

  struct Slot {
    const U* name = nullptr;
    size_t size = 0;
    uint32_t hash = 0;
    long uses = 0;
    SharedText* text = nullptr;
    size_t next = kNone;  // the slot of the name that came after this one last
    LeafTag leaf;         // the start tag of the last typed leaf so named
  };

  // One more use of slot i, which also becomes the previous name.
  bool Hand(size_t i, TextRef* out) {
    Slot& s = slots_[i];
    ++s.uses;
    *out = TextRef(s.text);  // counted at the end
    if (last_ != kNone) slots_[last_].next = i;
    last_ = i;
    guess_ = s.next;
    return true;
  }

  // Names are short: their first and last eight bytes and their length.
  static uint32_t Hash(const U* name, size_t size) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(name);
    size_t n = size * sizeof(U);
    if (sizeof(void*) < 8) {
      // 32-bit targets: the same idea in 32-bit multiplies.
      uint32_t x = 0, y = 0;
      if (n >= 4) {
        std::memcpy(&x, b, 4);
        std::memcpy(&y, b + n - 4, 4);
      } else {
        for (size_t i = 0; i < n; ++i) x |= static_cast<uint32_t>(b[i]) << (8 * i);
      }
      uint32_t h = static_cast<uint32_t>(n + 1) * 0x9E3779B9u;
      h ^= x * 0x85EBCA6Bu;
      h ^= (y ^ (h >> 15)) * 0xC2B2AE35u;
      if (n > 8) {
        uint32_t z;
        std::memcpy(&z, b + n / 2 - 2, 4);  // the middle too: longer names share ends
        h ^= (z ^ (h >> 13)) * 0x27D4EB2Fu;
      }
      return h ^ (h >> 16);
    }
    uint64_t h = (n + 1) * 0x9E3779B97F4A7C15ull;
    uint64_t x = 0, y = 0;
    if (n >= 8) {
      std::memcpy(&x, b, 8);
      std::memcpy(&y, b + n - 8, 8);
    } else if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, b, 4);
      std::memcpy(&hi, b + n - 4, 4);
      x = lo | (static_cast<uint64_t>(hi) << 32);
    } else {
      for (size_t i = 0; i < n; ++i) x |= static_cast<uint64_t>(b[i]) << (8 * i);
    }
    h ^= x * 0xFF51AFD7ED558CCDull;
    h ^= (y ^ (h >> 29)) * 0xC4CEB9FE1A85EC53ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    size_t mask = slots_.size() - 1;
    for (Slot& s : old) {
      if (!s.text) continue;
      size_t i = s.hash & mask;
      while (slots_[i].text) i = (i + 1) & mask;
      slots_[i] = s;
      slots_[i].next = kNone;  // slots moved: the order is learnt again
    }
    last_ = kNone;
    guess_ = kNone;
  }

  std::vector<Slot> slots_;
  size_t last_ = kNone;
  size_t guess_ = kNone;  // slots_[last_].next
  Units wide_;
  size_t used_ = 0;
  NodeArena* arena_;
};

// A range of the input: an attribute value or a piece of text.
template <typename U>
struct Span {
  const U* begin = nullptr;
  size_t size = 0;
  bool refs = false;  // holds references to decode
};

template <typename U>
class TreeParser {
 public:
  // `scan`: the text as bytes for the block scans, one a unit (see Scan).
  TreeParser(const U* text, size_t size, const unsigned char* scan, bool hasCr, bool namesakeRoots, Node* document,
             NodeArena* arena)
      : begin_(text), p_(text), end_(text + size),
        scanBase_(reinterpret_cast<uintptr_t>(scan) - (reinterpret_cast<uintptr_t>(text) >> 1)), hasCr_(hasCr),
        namesakeRoots_(namesakeRoots), document_(document), arena_(arena), names_(arena) {}

  bool Run();
  // Why Run failed (after it answered false).
  void Report(ParseFailure* failure) const;

 private:
  // The records below are made in place in their vectors (emplace_back with
  // a constructor): built as a temporary and copied, they were stored field
  // by field and read back in wider loads, a store-forwarding stall per
  // element.
  struct Attribute {
    Attribute(const U* n, size_t size) : name(n), nameSize(size) {}
    const U* name;
    size_t nameSize;
    Span<U> value;
  };
  struct Piece {
    Piece() = default;  // for resize, which only shrinks
    Piece(const U* begin, size_t size, bool refs, bool isCdata) : text{begin, size, refs}, cdata(isCdata) {}
    Span<U> text;
    bool cdata = false;
  };
  // An element whose end tag is still to come.
  struct Open {
    Open(const U* n, size_t size, Node* element, size_t first)
        : name(n), nameSize(size), node(element), firstPiece(first) {}
    const U* name;
    size_t nameSize;
    Node* node;
    size_t firstPiece;
    bool hasElements = false;
    bool hasType = false;
    bool hasValue = false;
    Span<U> type;
    Span<U> value;
  };

  bool StartsWith(const U* at, const char* token, size_t size) const {
    return static_cast<size_t>(end_ - at) >= size && Equals(at, token, size);
  }
  const U* Find(const U* from, const char* token, size_t size) const {
    const U first = static_cast<unsigned char>(token[0]);
    for (const U* q = from; static_cast<size_t>(end_ - q) >= size; ++q) {
      if (*q == first && Equals(q, token, size)) return q;
    }
    return nullptr;
  }
  size_t Name(const U* at) const {
    if (at >= end_ || !kName.start[Index(*at)]) return 0;
    const U* k = at + 1;
#if defined(XPARAM_BLOCKS)
    while (end_ - k >= 16) {
      const unsigned n = NameBlock(Scan(k));
      k += n;
      if (n < 16) return static_cast<size_t>(k - at);
    }
#endif
    while (k < end_ && kName.rest[Index(*k)]) ++k;
    return static_cast<size_t>(k - at);
  }
  // The length of the attribute name at p_: "xp.type", on every typed
  // value, is known by one compare.
  size_t AttributeName() const {
#if defined(XPARAM_BLOCKS)
    constexpr size_t kSize = sizeof kAttrType - 1;
    if (Roomy(p_) && p_[kSize] == '=' && SameBlock(p_, kTypeMark.In(p_), kSize * sizeof(U))) return kSize;
#endif
    return Name(p_);
  }
  // The byte that stands for the unit at `at` in the block scans: the byte
  // itself, or for UTF-16 a byte of the copy the encoding check made, ASCII
  // as it is and every other unit a byte from 0x80 (see ScanByte). A block
  // of UTF-16 is then one load, not two loads and their packing, on the
  // path from each place found to the next. Marks, numbers and flags,
  // ASCII or refused, are read from these bytes too: a unit past ASCII is
  // refused there as it is among units.
  const unsigned char* Scan(const U* at) const {
    if constexpr (sizeof(U) == 1) {
      return at;
    } else {
      return reinterpret_cast<const unsigned char*>(scanBase_ + (reinterpret_cast<uintptr_t>(at) >> 1));
    }
  }
  // Whether a block of 16 bytes can be read at `at`.
  bool Roomy(const U* at) const { return kBlocks && static_cast<size_t>(end_ - at) * sizeof(U) >= 16; }
#if defined(XPARAM_BLOCKS)
  // The leaf tag kept with the name expected next when the start tag at
  // `tag` is the same, else null: one compare of 32 bytes instead of the
  // scans of the mark and the type, and no lookup of the name.
  const LeafTag* KnownLeafTag(const U* tag) const {
    const LeafTag* expected = names_.ExpectedLeaf();
    if (!expected || end_ - tag < 32) return nullptr;
    return (~SameLanes32(Scan(tag), expected->bytes) & expected->lanes) == 0 ? expected : nullptr;
  }
#endif
  // Skips the blank text at p_ when a tag follows it (what Text would drop),
  // and finds the name of a start tag that ends in the same block: the
  // scan of a block waits for the place the one before it found, and the
  // name is then found without a wait of its own.
  enum class Layout { kNone, kBeforeTag, kBeforeStartTag };
  Layout SkipLayout(const U** name, size_t* nameSize) {
#if defined(XPARAM_BLOCKS)
    if (end_ - p_ < 16) return Layout::kNone;
    const __m128i v = Block16(Scan(p_));
    const unsigned n = Before(~static_cast<unsigned>(_mm_movemask_epi8(SpaceLanes(v))) & 0xFFFFu);
    const U* q = p_ + n;
    if (n == 16 || *q != '<') return Layout::kNone;  // not all layout, or longer than a block: Text
    p_ = q;
    if (n <= 13 && kName.start[Index(q[1])]) {
      const unsigned ends = ~NameLanes(v) & (0xFFFFu << (n + 2)) & 0xFFFFu;
      const unsigned e = static_cast<unsigned>(__builtin_ctz(ends | 0x10000u));
      if (e < 16) {
        *name = q + 1;
        *nameSize = e - (n + 1);
        return Layout::kBeforeStartTag;
      }
    }
    return Layout::kBeforeTag;
#else
    (void)name;
    (void)nameSize;
    return Layout::kNone;
#endif
  }
  bool SkipSpace() {
    const U* start = p_;
    while (p_ < end_ && IsSpace(*p_)) ++p_;
    return p_ > start;
  }

  // Marks all start with "xp.", which other attributes rarely do.
  static bool IsMark(const Attribute& a) {
    return a.nameSize > 3 && a.name[0] == 'x' && a.name[1] == 'p' && a.name[2] == '.';
  }
  static bool IsName(const Attribute& a, const MarkAttribute& mark) {
    // A compare of known length and units, which the compiler makes a few
    // loads.
    return a.nameSize == mark.size && std::memcmp(a.name, mark.In(a.name), mark.size * sizeof(U)) == 0;
  }

  bool Text();
  bool StartTag() {
    const U* name = p_ + 1;
    const size_t nameSize = Name(name);
    if (nameSize == 0) return Fail(name, "'<' not followed by an element name");
    return StartTag(name, nameSize);
  }
  // The start tag at p_ whose name (at p_ + 1) is known.
  bool StartTag(const U* name, size_t nameSize);
  enum class Leaf { kRead, kFailed, kNotOne };
  Leaf TypedLeaf(const U* name, size_t nameSize);
  bool EndTag();
  bool Doctype();
  const U* FirstDuplicate() const;
  bool Attributes(Node* node, Open* open);
  bool Finish(const Open& open) { return FinishInline(open); }
  // Inlined where an end tag is read from UTF-16 text, where that measured
  // 4% faster (and for bytes 2% slower).
  inline __attribute__((always_inline)) bool FinishInline(const Open& open);

  // Failures: the first one is kept; out of the way of the parse itself.
  __attribute__((cold, noinline)) bool Fail(const U* at, const char* reason, int kind = kParseNotWellFormed) {
    if (!failReason_) {
      failAt_ = at;
      failReason_ = reason;
      failKind_ = kind;
    }
    return false;
  }
  // Inside a start tag: a duplicate attribute read before the failure
  // is the first fault.
  __attribute__((cold, noinline)) bool TagFail(const U* at, const char* reason) {
    if (const U* duplicate = FirstDuplicate()) return Fail(duplicate, "duplicate attribute");
    return Fail(at, reason);
  }
  __attribute__((cold, noinline)) bool EndTagFail(const U* tag);

  const U* begin_;
  const U* p_;
  const U* end_;
  // Units lie at even addresses: the scan byte of the unit at `at` is at
  // scanBase_ + at / 2, one shift and one add (modulo the word's size).
  uintptr_t scanBase_;
  bool hasCr_;  // text values then need end-of-line handling
  bool namesakeRoots_;
  Node* document_;
  NodeArena* arena_;
  size_t roots_ = 0;
  const U* rootName_ = nullptr;
  size_t rootNameSize_ = 0;
  std::vector<Open> open_;
  std::vector<Piece> pieces_;
  std::vector<Attribute> attributes_;
  NameTable<U> names_;
  Units text_;
  Units scratch_;
  Units mark_;
  const U* failAt_ = nullptr;
  const char* failReason_ = nullptr;
  int failKind_ = kParseOk;
};

template <typename U>
bool TreeParser<U>::Text() {
  const U* start = p_;
  bool blank = true, refs = false;
  while (p_ < end_) {
#if defined(XPARAM_BLOCKS)
    // A block at a time up to the next unit that needs a look.
    if (end_ - p_ >= 16) {
      bool nonBlank;
      const unsigned n = TextBlock(Scan(p_), &nonBlank);
      blank = blank && !nonBlank;
      p_ += n;
      if (n == 16) continue;
      if (*p_ == '<') break;
    }
#endif
    U c = *p_;
    unsigned char kind = kText.kind[Index(c)];
    if (kind == 0) {
      blank = false;
      ++p_;
    } else if (kind == 1) {
      ++p_;
    } else if (c == '<') {
      break;
    } else if (c == '&') {
      uint32_t cp;
      size_t k = ReadReference(p_, end_, &cp);
      if (k == 0) return Fail(p_, kBadReference);
      p_ += k;
      refs = true;
    } else {  // ']'
      if (StartsWith(p_, "]]>", 3)) return Fail(p_, "']]>' in text");
      blank = false;
      ++p_;
    }
  }
  // Blank as it stands, it is layout whatever the element holds (a blank
  // reference like "&#32;" is text unless the element has children).
  if (!blank || refs) pieces_.emplace_back(start, static_cast<size_t>(p_ - start), refs, false);
  return true;
}

template <typename U>
bool TreeParser<U>::StartTag(const U* name, size_t nameSize) {
  const U* tag = p_;
  if (!open_.empty()) {
    const Leaf leaf = TypedLeaf(name, nameSize);
    if (leaf != Leaf::kNotOne) return leaf == Leaf::kRead;
  } else {
    if (roots_++ == 0) {
      rootName_ = name;
      rootNameSize_ = nameSize;
    } else if (!namesakeRoots_ || nameSize != rootNameSize_ || !SameUnits(name, rootName_, nameSize)) {
      return Fail(tag, "a second root element");
    }
  }
  p_ = name + nameSize;
  attributes_.clear();
  bool selfClosing;
  for (;;) {
    bool spaced = SkipSpace();
    if (p_ >= end_) return TagFail(p_, "unexpected end inside a start tag");
    if (*p_ == '>') {
      ++p_;
      selfClosing = false;
      break;
    }
    if (*p_ == '/') {
      if (p_ + 1 >= end_ || p_[1] != '>') return TagFail(p_, "'/' not followed by '>'");
      p_ += 2;
      selfClosing = true;
      break;
    }
    size_t attrSize = spaced ? AttributeName() : 0;
    if (attrSize == 0) return TagFail(p_, "malformed attribute");
    Attribute& a = attributes_.emplace_back(p_, attrSize);
    p_ += attrSize;
    SkipSpace();
    if (p_ >= end_ || *p_ != '=') return TagFail(p_, "attribute without '='");
    ++p_;
    SkipSpace();
    if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return TagFail(p_, "attribute value without quotes");
    U quote = *p_++;
    a.value.begin = p_;
    while (p_ < end_ && *p_ != quote) {
#if defined(XPARAM_BLOCKS)
      if (end_ - p_ >= 16) {
        const unsigned n = ValueBlock(Scan(p_), static_cast<char>(quote));
        p_ += n;
        if (n == 16) continue;
        if (*p_ == quote) break;
      }
#endif
      if (*p_ == '<') return TagFail(p_, "'<' inside an attribute value");
      if (*p_ == '&') {
        uint32_t cp;
        size_t k = ReadReference(p_, end_, &cp);
        if (k == 0) return TagFail(p_, kBadReference);
        p_ += k;
        a.value.refs = true;
      } else {
        ++p_;
      }
    }
    if (p_ >= end_) return TagFail(p_, "unexpected end inside an attribute value");
    a.value.size = static_cast<size_t>(p_ - a.value.begin);
    ++p_;
  }
  if (attributes_.size() > 1) {
    if (const U* duplicate = FirstDuplicate()) return Fail(duplicate, "duplicate attribute");
  }
  // An empty-element tag does not count toward the depth limit.
  if (!selfClosing && open_.size() >= kMaxXmlDepth) return Fail(tag, "elements nested too deeply");

  Node* node = Node::NewIn(arena_);
  if (open_.empty()) {
    document_->AppendOwned(node);
  } else {
    open_.back().node->AppendOwned(node);
    open_.back().hasElements = true;
  }
  TextRef nodeName;
  if (!names_.Get(name, nameSize, Roomy(name), &nodeName)) return Fail(name, "an element name that does not decode");
  node->set_name(std::move(nodeName));
  // Made in place on the stack of open elements; an empty-element tag is
  // finished at once.
  Open& open = open_.emplace_back(name, nameSize, node, pieces_.size());
  if (!attributes_.empty() && !Attributes(node, &open)) return false;
  if (selfClosing) {
    if (!Finish(open)) return false;
    open_.pop_back();
  }
  return true;
}

// A typed scalar leaf as the writer writes one, <name xp.type="mark">text</name>
// with a number or flag for text, read in one go from the '<' of its start
// tag: none of the records of the general path (attributes, an open element,
// pieces of text) is made for it. It takes only what that path takes, and
// reads it into the same node: one space before the mark, double quotes,
// no other attribute, no space before '>', text without references, markup
// or ']' that is not blank, an end tag that matches with no space before
// '>'. Anything else is kNotOne, with nothing changed, and the general path
// reads the element from the same '<'; so a fault the shortcut does not
// see is refused there, with its reason and place. The faults it meets
// itself, a name that does not decode and a value that does not parse as
// its mark, are refused as the general path refuses them.
//
// The start tag of each leaf so read is kept with its name (LeafTag) when
// it is ASCII and at most 32 units; a leaf whose name the table expects
// next (the fields of records come round in the same order) and whose start
// tag holds the same bytes is then known by one compare of 32 bytes, its
// name, mark and type as before, and only its text and end tag are read.
template <typename U>
typename TreeParser<U>::Leaf TreeParser<U>::TypedLeaf(const U* name, size_t nameSize) {
#if defined(XPARAM_BLOCKS)
  if (open_.size() >= kMaxXmlDepth) return Leaf::kNotOne;
  const U* tag = name - 1;
  const U* text;
  int type;
  const U* q;     // the text's first stop once found, else where the scan goes on
  bool found;
  bool blank;     // the text so far
  const LeafTag* known = KnownLeafTag(tag);
  if (known) {
    type = known->type;
    text = tag + (32 - __builtin_clz(known->lanes));
    q = text;
    found = false;
    blank = true;
  } else {
    // ' xp.type="'
    constexpr size_t kMarkSize = sizeof kAttrType - 1;
    const U* mark = name + nameSize + 1;
    if (end_ - mark < 16 || mark[-1] != ' ' || mark[kMarkSize] != '=' || mark[kMarkSize + 1] != '"' ||
        !SameBlock(mark, kTypeMark.In(mark), kMarkSize * sizeof(U)))
      return Leaf::kNotOne;
    const U* typeName = mark + kMarkSize + 2;
    if (end_ - typeName < 16) return Leaf::kNotOne;
    // The mark and the start of the text from one block: each scan of a
    // block waits for the place the one before it found, and those waits,
    // more than the work, are the time of a leaf. The mark is short, its
    // quote and the '>' in the block; the text ends at the first '<', '&' or
    // ']', in this block or in the next ones.
    unsigned typeSize, textStart, stops;
    {
      const __m128i v = Block16(Scan(typeName));
      const unsigned lt = static_cast<unsigned>(_mm_movemask_epi8(ByteLanes::Equal(v, '<')));
      const unsigned quote = static_cast<unsigned>(_mm_movemask_epi8(ByteLanes::Equal(v, '"')));
      const unsigned amp = static_cast<unsigned>(_mm_movemask_epi8(ByteLanes::Equal(v, '&')));
      const unsigned bracket = static_cast<unsigned>(_mm_movemask_epi8(ByteLanes::Equal(v, ']')));
      const unsigned space = static_cast<unsigned>(_mm_movemask_epi8(SpaceLanes(v)));
      typeSize = Before(quote | lt | amp);
      if (typeSize > 13 || !((quote >> typeSize) & 1) || typeName[typeSize + 1] != '>') return Leaf::kNotOne;
      textStart = typeSize + 2;
      const unsigned after = 0xFFFFu << textStart;  // the units from the text on
      stops = (lt | amp | bracket) & after;
      const unsigned upTo = stops ? (stops & (0u - stops)) - 1 : 0xFFFFu;  // the units before the first stop
      blank = (~space & after & upTo) == 0;
    }
    type = TypeOfMark(Scan(typeName), typeSize, true);  // 16 units, so 16 bytes of Scan
    if (type == 0 || !IsScalar(type)) return Leaf::kNotOne;
    text = typeName + textStart;
    found = stops != 0;
    q = found ? typeName + __builtin_ctz(stops) : typeName + 16;
  }
  while (!found) {
    if (end_ - q < 16) return Leaf::kNotOne;
    bool nonBlank;
    const unsigned n = TextBlock(Scan(q), &nonBlank);
    blank = blank && !nonBlank;
    q += n;
    found = n < 16;
  }
  if (blank || *q != '<') return Leaf::kNotOne;
  // "</name>"
  const U* endName = q + 2;
  if (end_ - endName <= static_cast<std::ptrdiff_t>(nameSize) || q[1] != '/' ||
      !SameEarlierName(name, endName, nameSize, Roomy(endName)) || endName[nameSize] != '>')
    return Leaf::kNotOne;

  Node* node = Node::NewIn(arena_);
  open_.back().node->AppendOwned(node);
  open_.back().hasElements = true;
  TextRef nodeName;
  if (known) {
    names_.HandExpected(&nodeName);
  } else if (!names_.Get(name, nameSize, Roomy(name), &nodeName)) {
    Fail(name, "an element name that does not decode");
    return Leaf::kFailed;
  }
  node->set_name(std::move(nodeName));
  if (!DecodeScalar(type, Scan(text), static_cast<size_t>(q - text), &node->value())) {
    Fail(name - 1, kBadValue, kParseBadValueMark);
    return Leaf::kFailed;
  }
  p_ = endName + nameSize + 1;
  if (!known && end_ - tag >= 32) names_.KeepLeaf(Scan(tag), static_cast<size_t>(text - tag), type);
  return Leaf::kRead;
#else
  (void)name;
  (void)nameSize;
  return Leaf::kNotOne;
#endif
}

// The name of the first attribute of the tag whose name came before in it,
// or null.
template <typename U>
const U* TreeParser<U>::FirstDuplicate() const {
  const size_t n = attributes_.size();
  if (n <= 16) {
    for (size_t i = 1; i < n; ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (attributes_[i].nameSize == attributes_[j].nameSize &&
            SameUnits(attributes_[i].name, attributes_[j].name, attributes_[i].nameSize))
          return attributes_[i].name;
      }
    }
    return nullptr;
  }
  // Sorted, so that a hostile tag cannot make the check quadratic; which
  // one comes first is looked for only once there is one.
  std::vector<std::pair<std::basic_string_view<U>, size_t>> names;
  names.reserve(n);
  for (size_t i = 0; i < n; ++i) names.emplace_back(std::basic_string_view<U>(attributes_[i].name, attributes_[i].nameSize), i);
  std::sort(names.begin(), names.end());
  size_t first = n;
  for (size_t i = 1; i < n; ++i) {
    if (names[i].first == names[i - 1].first) first = std::min(first, names[i].second);
  }
  return first < n ? attributes_[first].name : nullptr;
}

// Marks, or string children in document order.
template <typename U>
bool TreeParser<U>::Attributes(Node* node, Open* open) {
  for (const Attribute& a : attributes_) {
    const bool mark = IsMark(a);
    if (mark && IsName(a, kTypeMark)) {
      open->hasType = true;
      open->type = a.value;
    } else if (mark && IsName(a, kValueMark)) {
      open->hasValue = true;
      open->value = a.value;
    } else if (mark && IsName(a, kNameMark)) {
      scratch_.clear();
      XString plain;
      if (!AppendText(a.value.begin, a.value.size, a.value.refs, hasCr_, &scratch_) ||
          !UnescapeText(scratch_.data(), scratch_.size(), &plain))
        return Fail(a.value.begin, "an \"xp.name\" that does not parse", kParseBadValueMark);
      node->set_name(plain.empty() ? TextRef() : MakeTextIn(arena_, plain));
    } else {
      Node* child = Node::NewIn(arena_);
      node->AppendOwned(child);
      TextRef childName;
      if (!names_.Get(a.name, a.nameSize, Roomy(a.name), &childName)) return Fail(a.name, "an attribute name that does not decode");
      child->set_name(std::move(childName));
      scratch_.clear();
      if (!AppendText(a.value.begin, a.value.size, a.value.refs, hasCr_, &scratch_))
        return Fail(a.value.begin, kBadReference);
      child->value().SetText(MakeTextIn(arena_, scratch_.data(), scratch_.size()));
    }
  }
  return true;
}

// The element's value, from its pieces of text or its "xp.value".
template <typename U>
bool TreeParser<U>::FinishInline(const Open& open) {
  int type = 0;
  if (open.hasType) {
    if (open.type.refs) {
      mark_.clear();
      if (!AppendText(open.type.begin, open.type.size, true, hasCr_, &mark_)) return Fail(open.type.begin, kBadReference);
      type = TypeOfMark(mark_.data(), mark_.size(), false);
    } else {
      type = TypeOfMark(open.type.begin, open.type.size, Roomy(open.type.begin));  // a CR makes it unknown either way
    }
    if (type == 0) return Fail(open.type.begin, "unknown \"xp.type\"", kParseBadValueMark);
  }
  const U* tag = open.name - 1;
  // A value written as one span (its "xp.value", or the one piece of text of
  // an element without children) needs no gathering.
  const Span<U>* one = nullptr;
  if (open.hasValue) {
    one = &open.value;
  } else if (pieces_.size() - open.firstPiece == 1 && !open.hasElements) {
    one = &pieces_[open.firstPiece].text;
  }
  if (one) {
    // A number or flag without references is read where it stands (a CR
    // in it is refused or trimmed as it would be after decoding).
    if (open.hasType && IsScalar(type) && !one->refs) {
      pieces_.resize(open.firstPiece);
      if (!DecodeScalar(type, Scan(one->begin), one->size, &open.node->value()))
        return Fail(tag, kBadValue, kParseBadValueMark);
      return true;
    }
    // Text is decoded straight into the node's shared text.
    SharedText* t = nullptr;
    if ((!open.hasType || type == kTypeString) && one->size > 0 && (t = SharedText::ReserveIn(arena_, one->size))) {
      TextRef text(t);
      XChar* end = DecodeText(one->begin, one->size, one->refs, hasCr_, t->units());
      if (!end) return Fail(one->begin, kBadReference);
      const size_t size = static_cast<size_t>(end - t->units());
      t->Commit(one->size, size);
      pieces_.resize(open.firstPiece);
      if (size > 0 || open.hasType) open.node->value().SetText(std::move(text));
      return true;
    }
  }
  text_.clear();
  if (open.hasValue) {
    if (!AppendText(open.value.begin, open.value.size, open.value.refs, hasCr_, &text_))
      return Fail(open.value.begin, kBadReference);
  } else {
    for (size_t i = open.firstPiece; i < pieces_.size(); ++i) {
      const Piece& piece = pieces_[i];
      size_t at = text_.size();
      if (!AppendText(piece.text.begin, piece.text.size, piece.text.refs, hasCr_, &text_))
        return Fail(piece.text.begin, kBadReference);
      // Between child elements, blank text is layout and not part of the value.
      if (!piece.cdata && open.hasElements && IsBlank(text_.data() + at, text_.size() - at)) text_.Truncate(at);
    }
  }
  pieces_.resize(open.firstPiece);
  // The node is new and its value empty: decoded in place.
  if (!DecodeValue(open.hasType, type, text_, arena_, &open.node->value()))
    return Fail(tag, kBadValue, kParseBadValueMark);
  return true;
}

template <typename U>
bool TreeParser<U>::EndTag() {
  if (open_.empty()) return EndTagFail(p_);
  const Open& top = open_.back();
  // The open element's name (itself a name) with no name unit after it.
  const U* tag = p_;
  const U* name = p_ + 2;
  const size_t nameSize = top.nameSize;
  if (static_cast<size_t>(end_ - name) <= nameSize || !SameEarlierName(top.name, name, nameSize, Roomy(name)) ||
      kName.rest[Index(name[nameSize])])
    return EndTagFail(tag);
  p_ = name + nameSize;
  SkipSpace();
  if (p_ >= end_ || *p_ != '>') return EndTagFail(tag);
  ++p_;
  if (sizeof(U) > 1 ? !FinishInline(top) : !Finish(top)) return false;
  open_.pop_back();
  return true;
}

// What is wrong with the end tag at `tag`, in the order a reader meets it.
template <typename U>
bool TreeParser<U>::EndTagFail(const U* tag) {
  const U* name = tag + 2;
  const size_t nameSize = Name(name);
  if (nameSize == 0) return Fail(name, "'</' not followed by an element name");
  if (open_.empty()) return Fail(tag, "end tag without a start tag");
  const Open& top = open_.back();
  if (top.nameSize != nameSize || !SameUnits(top.name, name, nameSize))
    return Fail(tag, "end tag does not match the open element");
  p_ = name + nameSize;
  SkipSpace();
  return Fail(p_, "end tag not closed by '>'");
}

// A DOCTYPE is skipped whole (see FindDoctypeEnd).
template <typename U>
bool TreeParser<U>::Doctype() {
  if (!open_.empty() || roots_ > 0) return Fail(p_, "DOCTYPE after the root element");
  const DoctypeEnd end = FindDoctypeEnd(begin_, static_cast<size_t>(end_ - begin_), static_cast<size_t>(p_ - begin_));
  switch (end.kind) {
    case DoctypeEnd::kClosed:
      p_ = begin_ + end.at + 1;
      return true;
    case DoctypeEnd::kUnbalanced:
      return Fail(begin_ + end.at, "unbalanced ']' in DOCTYPE");
    case DoctypeEnd::kHidesMarkup:
      return Fail(p_, "DOCTYPE literal hides '>' or brackets");
    default:
      return Fail(p_, "DOCTYPE not closed");
  }
}

template <typename U>
bool TreeParser<U>::Run() {
  while (p_ < end_) {
    U c = *p_;
    if (c == '<') {
      // The unit after '<' tells the kind of markup.
      const U next = p_ + 1 < end_ ? p_[1] : U(0);
      const U* e;
      if (next == '/') {
        if (!EndTag()) return false;
      } else if (next == '!') {
        if (StartsWith(p_, "<!--", 4)) {
          // "--" may only close a comment.
          if (!(e = Find(p_ + 4, "--", 2)) || e + 2 >= end_) return Fail(p_, "comment not closed");
          if (e[2] != '>') return Fail(e, "'--' inside a comment");
          p_ = e + 3;
        } else if (StartsWith(p_, "<![CDATA[", 9)) {
          if (open_.empty()) return Fail(p_, "CDATA outside the root element");
          if (!(e = Find(p_ + 9, "]]>", 3))) return Fail(p_, "CDATA section not closed");
          pieces_.emplace_back(p_ + 9, static_cast<size_t>(e - (p_ + 9)), false, true);
          p_ = e + 3;
        } else if (StartsWith(p_, "<!DOCTYPE", 9)) {
          if (!Doctype()) return false;
        } else {
          return Fail(p_, "unknown markup declaration");
        }
      } else if (next == '?') {
        // The XML declaration may only open the document.
        bool decl = StartsWith(p_, "<?xml", 5) && p_ + 5 < end_ &&
                    (IsSpace(p_[5]) || p_[5] == '?');
        if (decl && p_ != begin_) return Fail(p_, "XML declaration not at the start");
        if (!(e = Find(p_ + 2, "?>", 2))) return Fail(p_, "processing instruction not closed");
        p_ = e + 2;
      } else if (!StartTag()) {
        return false;
      }
    } else if (open_.empty()) {
      if (!IsSpace(c)) return Fail(p_, "text outside the root element");
      ++p_;
    } else if (IsSpace(c)) {
      // Line breaks and indentation between tags: blank text, dropped.
      const U* name;
      size_t nameSize;
      const Layout layout = SkipLayout(&name, &nameSize);
      if (layout == Layout::kBeforeStartTag) {
        if (!StartTag(name, nameSize)) return false;
      } else if (layout == Layout::kNone && !Text()) {
        return false;
      }
    } else if (!Text()) {
      return false;
    }
  }
  if (!open_.empty()) return Fail(end_, "unexpected end: an element is not closed");
  if (roots_ == 0) return Fail(end_, "no root element");
  return true;
}

template <typename U>
void TreeParser<U>::Report(ParseFailure* failure) const {
  // Every refusal names itself; a missing one would be a fault here.
  const U* at = failReason_ ? failAt_ : p_;
  failure->kind = failReason_ ? failKind_ : kParseNotWellFormed;
  failure->reason = failReason_ ? failReason_ : "not well-formed XML";
  failure->offset = static_cast<size_t>(at - begin_);
  Locate(begin_, static_cast<size_t>(end_ - begin_), failure->offset, &failure->line, &failure->column);
}

// The high bit of every byte of w (all ASCII) equal to `byte`.
Word SameBytes(Word w, unsigned char byte) {
  const Word x = w ^ (kOnes * byte);
  return ~(((x & (kOnes * 0x7F)) + kOnes * 0x7F) | x) & kHigh;
}

// Checks that the bytes are UTF-8 made only of characters XML allows, and
// tells whether a CR occurs.
bool IsXmlUtf8(const char* text, size_t size, bool* hasCr) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  bool cr = false;
  size_t i = 0;
  while (i < size) {
#if defined(XPARAM_BLOCKS)
    i += PlainBlocks<ByteLanes>(b + i, size - i, &cr);
#endif
    // A word of ASCII bytes at a time, tabs and line breaks included. For
    // ASCII bytes these per-byte tests are exact (no carry crosses a byte).
    while (!kBlocks && size - i >= sizeof(Word)) {
      Word w;
      std::memcpy(&w, b + i, sizeof w);
      if (w & kHigh) break;
      const Word control = ~(w + kOnes * 0x60) & kHigh;  // bytes below 0x20
      if (control) {
        const Word crs = SameBytes(w, '\r');
        if (control & ~(SameBytes(w, '\t') | SameBytes(w, '\n') | crs)) break;
        if (crs) cr = true;
      }
      i += sizeof(Word);
    }
    if (i >= size) break;
    unsigned char c = b[i];
    if (c >= 0x20 && c < 0x80) {
      ++i;
    } else if (c < 0x20) {
      if (c == '\r') {
        cr = true;
      } else if (c != '\n' && c != '\t') {
        return false;
      }
      ++i;
    } else {
      uint32_t cp;
      if (!NextUtf8(b, size, &i, &cp) || !IsXmlChar(cp)) return false;
    }
  }
  *hasCr = cr;
  return true;
}

// The bytes that stand for UTF-16 units in the parser's block scans: ASCII
// as it is, every other unit a byte from 0x80 (PlainUnits writes 0xFF or
// 0x80), which the scans take for a name unit and for nothing else.
inline unsigned char ScanByte(uint32_t unit) { return unit < 0x80 ? static_cast<unsigned char>(unit) : 0xFF; }

// The same for UTF-16: no lone surrogates, no characters XML forbids. Also
// writes the byte of every unit to `scan` (ScanByte).
bool IsXmlUtf16(const XChar* text, size_t size, bool* hasCr, unsigned char* scan) {
  static_assert(sizeof(XChar) == 2, "UTF-16 code units");
  bool cr = false;
  size_t i = 0;
  while (i < size) {
#if defined(XPARAM_BLOCKS)
    i += PlainUnits(text + i, size - i, &cr, scan + i);
    if (i >= size) break;
#endif
    uint32_t c = text[i];
    scan[i] = ScanByte(c);
    if (c >= 0x20 && c < 0xD800) {
      ++i;
      continue;
    }
    if (c < 0x20) {
      if (c == '\r') {
        cr = true;
      } else if (c != '\n' && c != '\t') {
        return false;
      }
    } else if (c < 0xDC00) {
      if (i + 1 >= size || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;  // a pair: U+10000..U+10FFFF, all allowed
      scan[i] = ScanByte(text[i]);
    } else if (c < 0xE000 || c >= 0xFFFE) {
      return false;
    }
    ++i;
  }
  *hasCr = cr;
  return true;
}

// The parse's nodes come from one arena. Its builder's hold ends, and the
// nodes it made start counting, before the caller can drop a failed tree.
struct ArenaHold {
  NodeArena* arena = NodeArena::Create();
  ArenaHold() = default;
  ArenaHold(const ArenaHold&) = delete;
  ArenaHold& operator=(const ArenaHold&) = delete;
  ~ArenaHold() {
    arena->Seal();
    arena->Release();
  }
};

template <typename U>
bool ParseChecked(const U* text, size_t size, const unsigned char* scan, bool hasCr, bool namesakeRoots,
                  Node* document, ParseFailure* failure) {
  ArenaHold hold;
  TreeParser<U> parser(text, size, scan, hasCr, namesakeRoots, document, hold.arena);
  if (parser.Run()) return true;
  if (failure) parser.Report(failure);
  return false;
}

// The first unit the encoding checks above refuse; looked for only once
// they have.
size_t FirstBadUnit(const unsigned char* b, size_t size) {
  size_t i = 0;
  while (i < size) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return i;
      ++i;
      continue;
    }
    const size_t start = i;
    uint32_t cp;
    if (!NextUtf8(b, size, &i, &cp) || !IsXmlChar(cp)) return start;
  }
  return size;
}

size_t FirstBadUnit(const XChar* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint32_t c = text[i];
    if (c < 0x20) {
      if (c != '\t' && c != '\n' && c != '\r') return i;
    } else if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 >= size || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return i;
      ++i;
    } else if ((c >= 0xDC00 && c < 0xE000) || c >= 0xFFFE) {
      return i;
    }
  }
  return size;
}

template <typename U>
__attribute__((cold, noinline)) void EncodingFailure(const U* text, size_t size, const char* reason,
                                                     ParseFailure* failure) {
  failure->kind = kParseNotWellFormed;
  failure->reason = reason;
  failure->offset = FirstBadUnit(text, size);
  Locate(text, size, failure->offset, &failure->line, &failure->column);
}

}  // namespace

bool ParseXmlText(const char* text, size_t size, bool namesakeRoots, Node* document, ParseFailure* failure) {
  bool hasCr = false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  if (!IsXmlUtf8(text, size, &hasCr)) {
    if (failure) EncodingFailure(bytes, size, "not UTF-8, or a character XML does not allow", failure);
    return false;
  }
  return ParseChecked(bytes, size, bytes, hasCr, namesakeRoots, document, failure);
}

bool ParseXmlText(const XChar* text, size_t size, bool namesakeRoots, Node* document, ParseFailure* failure) {
  bool hasCr = false;
  // Kept for the next parse: fresh memory costs a page fault a page.
  SpareBlock scan;
  unsigned char* scanBytes = scan.Reserve(size > 0 ? size : 1);
  if (!IsXmlUtf16(text, size, &hasCr, scanBytes)) {
    if (failure) EncodingFailure(text, size, "not UTF-16, or a character XML does not allow", failure);
    return false;
  }
  return ParseChecked(text, size, scanBytes, hasCr, namesakeRoots, document, failure);
}

void LocateUnit(const char* text, size_t size, size_t offset, size_t* line, size_t* column) {
  Locate(text, size, offset, line, column);
}

void LocateUnit(const XChar* text, size_t size, size_t offset, size_t* line, size_t* column) {
  Locate(text, size, offset, line, column);
}

}  // namespace xparam
