// Writes a file whole or not at all: the content goes to a new file beside
// the target, which replaces the target only once completely written and
// closed. A failed write removes its scratch file and leaves the target as
// it was, so readers never meet a partial file.
#ifndef OXCORE_I18N_REPLACEFILE_H
#define OXCORE_I18N_REPLACEFILE_H

#include <windows.h>

#include <functional>
#include <string>

namespace oxcore {

// write fills the open scratch file; false abandons it.
bool WriteFileReplacing(const std::wstring& path, const std::function<bool(HANDLE)>& write);

}  // namespace oxcore

#endif  // OXCORE_I18N_REPLACEFILE_H
