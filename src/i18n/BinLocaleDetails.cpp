/*
 * Holds a locale's strings in one block: a header, then a table of 4-byte offsets followed by
 * packed entries, each a key and its text as zero-terminated UTF-16LE. Build makes the block from
 * a map; Load copies a caller's bytes and passes them to Adopt, which checks them before taking
 * them over. Find does a binary search through the offsets and relies on the key order and
 * terminators which that check demands. The table pointer leads into the block, so the two are
 * always replaced together.
 */
#include "i18n/BinLocaleDetails.h"

#include <cstring>
#include <limits>
#include <new>

namespace oxcore {
namespace {

// The entry count at byte 0 and the table size at byte 4; that size does not include these 8
// bytes.
constexpr std::size_t kHeader = 8;

// Put together byte by byte, so p needs no alignment: 10 02 00 00 (hex) gives 528.
std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void WriteLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Code units up to the first zero.
std::size_t UnitLength(const std::wstring& s) {
  // A wstring can hold zeros inside; what follows the first is dropped, as the stored form would
  // end there.
  std::size_t n = 0;
  while (n < s.size() && s[n] != 0) ++n;
  return n;
}

// Writes the first n units of s as UTF-16LE plus a zero unit; returns the
// position after it.
std::uint8_t* PutUnits(std::uint8_t* out, const std::wstring& s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t unit = static_cast<std::uint32_t>(s[i]);
    *out++ = static_cast<std::uint8_t>(unit);
    *out++ = static_cast<std::uint8_t>(unit >> 8);
  }
  *out++ = 0;
  *out++ = 0;
  return out;
}

// The end (in bytes from the table start) of the zero-terminated string at
// the even position pos, or 0 when no terminator lies before size.
std::uint32_t StringEnd(const std::uint8_t* table, std::uint32_t pos, std::uint32_t size) {
  const char16_t* unit = reinterpret_cast<const char16_t*>(table + pos);
  // The division drops an odd last byte, so no unit is read across the end: size 11 and pos 4 give
  // 3 units.
  const char16_t* last = unit + (size - pos) / 2;
  for (; unit < last; ++unit)
    if (*unit == 0) return static_cast<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(unit + 1) - table);
  // Zero cannot be a real end, which is at least pos + 2.
  return 0;
}

// wcscmp over zero-terminated UTF-16 code units.
int CompareUnits(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return (*a > *b) - (*a < *b);
}

}  // namespace

bool ValidBinLocaleTable(const std::uint8_t* table, std::int32_t count, std::uint32_t size) {
  if (count < 0) return false;
  // Multiplied in 64 bits: a count of 0x40000000 would wrap to 0 in 32 bits and pass the next
  // test.
  const std::uint64_t offsetsEnd = 4ull * static_cast<std::uint32_t>(count);
  if (offsetsEnd > size) return false;
  if (count == 0) return size == 0;
  if (!table) return false;
  // The first entry starts right behind the offsets, at byte 8 for a count of 2.
  std::uint32_t expected = static_cast<std::uint32_t>(offsetsEnd);
  const char16_t* previousKey = nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    // Packed entries: each starts where the previous one ended, so every
    // byte is scanned once and every offset is even and inside the table.
    if (ReadLe32(table + 4u * static_cast<std::uint32_t>(i)) != expected) return false;
    std::uint32_t keyEnd = StringEnd(table, expected, size);
    if (keyEnd == 0) return false;
    std::uint32_t textEnd = StringEnd(table, keyEnd, size);
    if (textEnd == 0) return false;
    const char16_t* key = reinterpret_cast<const char16_t*>(table + expected);
    // Keys must strictly ascend, so a duplicate is refused as well as a wrong order.
    if (previousKey && CompareUnits(previousKey, key) >= 0) return false;
    previousKey = key;
    expected = textEnd;
  }
  // Bytes left over after the last text make the table invalid.
  return expected == size;
}

void SBinLocaleDetails::Clear() {
  count = 0;
  size = 0;
  table = nullptr;
  block_.reset();
}

// The held strings stay as they are until the new block is complete, so a false return changes
// nothing; Adopt and Load clear first. Entries go out in the map's own order, which Find needs to
// be ascending by code unit.
bool SBinLocaleDetails::Build(const LocaleStringMap* strings) {
  if (!strings) return false;
  std::uint64_t total = 4ull * strings->size();
  for (const auto& entry : *strings) {
    // Two bytes for each unit and terminator: "a" with the text "bc" adds 4 + 6, making 14 with
    // its offset.
    total += 2ull * (UnitLength(entry.first) + 1) + 2ull * (UnitLength(entry.second) + 1);
    if (total > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  if (strings->size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
      total + kHeader > std::numeric_limits<std::size_t>::max())
    return false;
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(total) + kHeader]());
  if (!block) return false;

  const std::uint32_t n = static_cast<std::uint32_t>(strings->size());
  std::uint8_t* tableStart = block.get() + kHeader;
  WriteLe32(block.get(), n);
  WriteLe32(block.get() + 4, static_cast<std::uint32_t>(total));
  std::uint8_t* out = tableStart + 4ull * n;
  std::uint32_t slot = 0;
  for (const auto& entry : *strings) {
    // Offsets count from the table start, not the block start, so a single entry gets 4.
    WriteLe32(tableStart + 4u * slot++, static_cast<std::uint32_t>(out - tableStart));
    out = PutUnits(out, entry.first, UnitLength(entry.first));
    out = PutUnits(out, entry.second, UnitLength(entry.second));
  }
  block_ = std::move(block);
  count = static_cast<std::int32_t>(n);
  size = static_cast<std::uint32_t>(total);
  table = size ? tableStart : nullptr;
  return true;
}

bool SBinLocaleDetails::Adopt(std::unique_ptr<std::uint8_t[]> buffer, std::size_t length) {
  Clear();
  if (!buffer || length < kHeader) return false;
  const std::int32_t fileCount = static_cast<std::int32_t>(ReadLe32(buffer.get()));
  const std::uint32_t fileSize = ReadLe32(buffer.get() + 4);
  // The length is at least 8 here, so the subtraction cannot wrap; both missing and extra bytes
  // are refused.
  if (length - kHeader != fileSize) return false;
  const std::uint8_t* fileTable = fileSize ? buffer.get() + kHeader : nullptr;
  if (!ValidBinLocaleTable(fileTable, fileCount, fileSize)) return false;
  // Moving the pointer leaves the bytes where they are, so fileTable stays valid.
  block_ = std::move(buffer);
  count = fileCount;
  size = fileSize;
  table = fileTable;
  return true;
}

bool SBinLocaleDetails::Load(const void* file, std::size_t length) {
  Clear();
  if (!file || length < kHeader) return false;
  std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[length]);
  if (!copy) return false;
  std::memcpy(copy.get(), file, length);
  return Adopt(std::move(copy), length);
}

const char16_t* SBinLocaleDetails::Find(const char16_t* id, std::size_t* textLength) const {
  if (!table || count <= 0) return nullptr;
  static const char16_t kEmpty[1] = {0};
  // A null id looks up the empty key.
  if (!id) id = kEmpty;
  std::int32_t lo = 0;
  std::int32_t hi = count - 1;
  // Code units the id shares with the keys just outside [lo, hi]: every key
  // inside shares the smaller of the two, so each comparison starts there
  // instead of going over the common prefix again.
  std::size_t sharedLo = 0, sharedHi = 0;
  while (lo <= hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const char16_t* key = reinterpret_cast<const char16_t*>(table + ReadLe32(table + 4u * static_cast<std::uint32_t>(mid)));
    std::size_t k = sharedLo < sharedHi ? sharedLo : sharedHi;
    while (id[k] && id[k] == key[k]) ++k;
    // The loop stops at a difference or at the id's end, so equal units here are both zero and the
    // whole key matched. The text starts one unit on: for "ab", at key + 3.
    if (id[k] == key[k]) {
      const char16_t* text = key + k + 1;
      if (textLength) {
        const char16_t* end = text;
        while (*end) ++end;
        *textLength = static_cast<std::size_t>(end - text);
      }
      // Points into the block, so it is good only until the strings are cleared or replaced.
      return text;
    }
    // An id that is a prefix of the key has its zero here and sorts first: "ab" goes before "abc".
    if (id[k] < key[k]) {
      hi = mid - 1;
      sharedHi = k;
    } else {
      lo = mid + 1;
      sharedLo = k;
    }
  }
  return nullptr;
}

}  // namespace oxcore
