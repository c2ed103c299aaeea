// Shared pieces of the i18n tests: owned BSTRs, language files written into
// temporary folders, file times, and readers made in process.
#ifndef OX_TESTS_I18N_I18NTESTSUPPORT_H
#define OX_TESTS_I18N_I18NTESTSUPPORT_H

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <utility>
#include <vector>

#include "OxCoreLib.h"
#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"

namespace i18ntest {

using Bstr = comkit::Bstr;

using Strings = std::vector<std::pair<std::wstring, std::wstring>>;

// Writes dir + id + ".locale" with the given parent (empty: none) and strings.
bool WriteLocale(const std::wstring& dir, const std::wstring& id, const std::wstring& inherited,
                 const Strings& strings);
// Writes a ".dat" holding strings.
bool WriteDat(const std::wstring& path, const Strings& strings);
// Sets a file's last-write time to a fixed day plus seconds.
bool SetWriteTime(const std::wstring& path, int seconds);
bool MakeDirectories(const std::wstring& path);

// A new reader made in process (one reference).
comkit::ComPtr<II18NReader> NewReader();
// Text and result of reader->get_String(id).
std::wstring Text(II18NReader* reader, const wchar_t* id, HRESULT* hr = nullptr);

std::string Utf8(const std::wstring& s);

}  // namespace i18ntest

#endif  // OX_TESTS_I18N_I18NTESTSUPPORT_H
