// SBinLocaleDetails: the binary string table of one locale, in memory and in
// its ".dat" file.
//
// Table layout (the same in memory and on disk): an array of count 32-bit
// little-endian offsets, then the entries packed in that order, each a key
// and a text as zero-terminated UTF-16LE. Keys ascend by code unit and are
// unique. The file is count (4 bytes), size (4 bytes), then the size bytes
// of the table; nothing else.
//
// Choices of this implementation:
// - A file is taken only when its whole structure holds: length 8 + size,
//   4 x count <= size, every entry packed right after the previous one (the
//   first right after the offsets, the last ending at size), every key and
//   text terminated inside the table, keys strictly ascending. Anything else
//   is refused before a single lookup runs, so lookups never leave the table.
// - Reading keeps the bytes read (one allocation, one read, no copy); the
//   table is a view into them.
// - Writing goes to a file beside the target that replaces it only once
//   complete, so an interrupted write never leaves a partial table behind.
// - A lookup is a binary search with one key comparison per step; each
//   comparison starts after the code units the id is known to share with
//   the keys bounding the range, as ids tend to share long prefixes.
// - Building cuts keys and texts at their first zero code unit (the table
//   cannot hold one; lookups take ids up to it too).
//
// The table code itself (Build, Load, Find) uses no platform header, so it
// can be exercised natively; Read and Write are the Win32 file side.
#ifndef OXCORE_I18N_BINLOCALEDETAILS_H
#define OXCORE_I18N_BINLOCALEDETAILS_H

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <map>
#include <memory>
#include <string>

namespace oxcore {

// Orders string ids as wcscmp does (up to the first zero, by code unit).
struct WcsLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const { return std::wcscmp(a.c_str(), b.c_str()) < 0; }
};

// String id to text.
using LocaleStringMap = std::map<std::wstring, std::wstring, WcsLess>;

struct SBinLocaleDetails {
  SBinLocaleDetails() = default;
  SBinLocaleDetails(const SBinLocaleDetails&) = delete;
  SBinLocaleDetails& operator=(const SBinLocaleDetails&) = delete;

  // Fills the table from strings; false (record unchanged) when strings is
  // null or the table would not fit the 32-bit size field or memory.
  bool Build(const LocaleStringMap* strings);
  // Takes a whole file image (header and table) when it is valid; otherwise
  // empties the record and answers false.
  bool Load(const void* file, std::size_t length);
  // As Load, keeping the buffer itself (it must hold length bytes).
  bool Adopt(std::unique_ptr<std::uint8_t[]> buffer, std::size_t length);

  // The text of id (taken up to its first zero) and its length in code
  // units, or null when absent.
  const char16_t* Find(const char16_t* id, std::size_t* textLength) const;

  // Win32 file side. Write: true when the whole file is in place. Read: true
  // when a valid file was taken; otherwise the record is empty.
  bool Write(const std::wstring& path) const;
  bool Read(const std::wstring& path);

  void Clear();

  std::int32_t count = 0;
  std::uint32_t size = 0;
  // The first byte of the table, inside block; null while empty.
  const std::uint8_t* table = nullptr;

 private:
  std::unique_ptr<std::uint8_t[]> block_;
};

// Checks a table of size bytes holding count entries (see above).
bool ValidBinLocaleTable(const std::uint8_t* table, std::int32_t count, std::uint32_t size);

}  // namespace oxcore

#endif  // OXCORE_I18N_BINLOCALEDETAILS_H
