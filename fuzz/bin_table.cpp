// Binary string tables (".dat"): any bytes are either refused, leaving the
// record empty, or give a table whose entries all lie inside it, whose keys
// ascend, whose every key finds its own text, and which builds back to the
// very bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "i18n/BinLocaleDetails.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Units of the zero-terminated string at table + pos, read bytewise and
// bounded by size; false when no terminator lies inside.
bool UnitsAt(const std::uint8_t* table, std::uint32_t size, std::uint32_t pos, std::u16string* out) {
  out->clear();
  for (std::uint64_t at = pos; at + 2 <= size; at += 2) {
    char16_t unit = static_cast<char16_t>(table[at] | (table[at + 1] << 8));
    if (unit == 0) return true;
    out->push_back(unit);
  }
  return false;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

// Looks id up and checks that any answer lies inside the table, terminated.
const char16_t* FindInside(const oxcore::SBinLocaleDetails& t, const std::u16string& id, std::size_t* length) {
  const char16_t* text = t.Find(id.c_str(), length);
  if (text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text);
    Check(p >= t.table && p + 2 * (*length + 1) <= t.table + t.size);
    Check(text[*length] == 0);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  oxcore::SBinLocaleDetails t;
  if (!t.Load(data, size)) {
    Check(t.count == 0 && t.size == 0 && t.table == nullptr);
    std::size_t n = 0;
    Check(t.Find(u"", &n) == nullptr);
    return 0;
  }
  Check(size >= 8 && size - 8 == t.size && static_cast<std::uint32_t>(t.count) == Le32(data));
  Check(t.size == 0 || std::memcmp(t.table, data + 8, t.size) == 0);

  oxcore::LocaleStringMap strings;
  std::u16string previous, key, text;
  for (std::int32_t i = 0; i < t.count; ++i) {
    Check(4ull * (i + 1) <= t.size);
    const std::uint32_t offset = Le32(t.table + 4u * static_cast<std::uint32_t>(i));
    Check(offset % 2 == 0 && offset < t.size);
    Check(UnitsAt(t.table, t.size, offset, &key));
    Check(UnitsAt(t.table, t.size, offset + 2 * static_cast<std::uint32_t>(key.size() + 1), &text));
    Check(i == 0 || previous < key);  // u16string compares by code unit, like wcscmp

    std::size_t length = 0;
    const char16_t* found = FindInside(t, key, &length);
    Check(found && std::u16string(found, length) == text);
    Check(reinterpret_cast<const std::uint8_t*>(found) == t.table + offset + 2 * (key.size() + 1));

    // Neighbours of a key: either absent or another entry, never outside.
    std::u16string probe = key + u'\x7F';
    FindInside(t, probe, &length);
    if (!key.empty()) FindInside(t, key.substr(0, key.size() - 1), &length);
    strings.emplace(std::wstring(key.begin(), key.end()), std::wstring(text.begin(), text.end()));
    previous = key;
  }
  Check(strings.size() == static_cast<std::size_t>(t.count));

  // Ids taken from the input itself, as 16-bit units up to a zero.
  std::u16string id;
  for (std::size_t i = 0; i + 1 < size && id.size() < 64; i += 2) id.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  std::size_t length = 0;
  FindInside(t, id, &length);
  FindInside(t, u"", &length);

  // Building the read strings gives back the same table, byte for byte.
  oxcore::SBinLocaleDetails rebuilt;
  Check(rebuilt.Build(&strings));
  Check(rebuilt.count == t.count && rebuilt.size == t.size);
  Check(t.size == 0 || std::memcmp(rebuilt.table, t.table, t.size) == 0);
  return 0;
}
