// The dotted prefixes a published id reaches: "ox.i18n.locale.changed" gives
// "ox.", "ox.i18n." and "ox.i18n.locale.". Empty pieces (leading, trailing
// or repeated dots) count for nothing, so "a..b.c" gives "a." and "a.b.".
#ifndef OXCORE_MSGBUS_MSGIDPREFIXES_H
#define OXCORE_MSGBUS_MSGIDPREFIXES_H

#include <string>
#include <string_view>
#include <vector>

namespace oxcore {

// The id's pieces joined by single dots, without a leading or trailing dot.
// Every dot of the result ends one prefix. A view of id when the id needs no
// change (no allocation), else a view of *storage.
std::wstring_view PrefixBase(std::wstring_view id, std::wstring* storage);

// Calls f(prefix) for each prefix of a PrefixBase result, shortest first.
template <class F>
void ForEachPrefix(std::wstring_view base, F&& f) {
  for (size_t dot = base.find(L'.'); dot != std::wstring_view::npos; dot = base.find(L'.', dot + 1))
    f(base.substr(0, dot + 1));
}

std::vector<std::wstring> MsgIdPrefixes(std::wstring_view id);

}  // namespace oxcore

#endif  // OXCORE_MSGBUS_MSGIDPREFIXES_H
