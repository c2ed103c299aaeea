// The global key/value table: read from a global file as a whole and never
// changed afterwards, so lookups can keep using a table while a newer one
// replaces it.
#ifndef OXCORE_CONFIG_GLOBALVALUES_H
#define OXCORE_CONFIG_GLOBALVALUES_H

#include <map>
#include <string>

namespace oxcore {

using GlobalValues = std::map<std::wstring, std::wstring>;

// Reads a global file through the document binding. Its entries are the
// root element and every following top-level element of the same name (the
// file is a list of top-level siblings); each gives the key in the text of
// its first child "id" and the value in its own text, either empty when
// missing or not text. The first entry of a key wins. False, with *out
// untouched, when the binding is absent, the file cannot be read or it has
// no root element.
bool ReadGlobalFile(const std::wstring& path, GlobalValues* out);

}  // namespace oxcore

#endif  // OXCORE_CONFIG_GLOBALVALUES_H
