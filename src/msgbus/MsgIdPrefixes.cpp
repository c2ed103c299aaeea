/*
 * Splits a dotted id into its prefixes: PrefixBase tidies the dots, then ForEachPrefix yields one
 * prefix per remaining dot.
 */
#include "msgbus/MsgIdPrefixes.h"

namespace oxcore {

std::wstring_view PrefixBase(std::wstring_view id, std::wstring* storage) {
  while (!id.empty() && id.back() == L'.') id.remove_suffix(1);
  // Trailing dots are already gone, so only a leading or doubled dot forces the copy: "a..b" is
  // rebuilt as "a.b".
  if (id.empty() || (id.front() != L'.' && id.find(L"..") == std::wstring_view::npos)) return id;
  storage->clear();
  size_t start = 0;
  while (start < id.size()) {
    size_t end = id.find(L'.', start);
    if (end == std::wstring_view::npos) end = id.size();
    if (end > start) {
      if (!storage->empty()) storage->push_back(L'.');
      storage->append(id.substr(start, end - start));
    }
    start = end + 1;
  }
  return *storage;
}

std::vector<std::wstring> MsgIdPrefixes(std::wstring_view id) {
  std::wstring storage;
  std::vector<std::wstring> out;
  ForEachPrefix(PrefixBase(id, &storage), [&](std::wstring_view p) { out.emplace_back(p); });
  return out;
}

}  // namespace oxcore
