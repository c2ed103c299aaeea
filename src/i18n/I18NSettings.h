// "settings.xml" in the "languages" folder: the locale the user chose last.
// Written whole or not at all (the document writer replaces the file only
// once the new one is complete).
#ifndef OXCORE_I18N_I18NSETTINGS_H
#define OXCORE_I18N_I18NSETTINGS_H

#include <string>

namespace oxcore {

// The "selected" locale; empty when the file is missing, does not parse or
// has no such child.
std::wstring ReadSelectedLocale(const std::wstring& settingsPath);
bool WriteSelectedLocale(const std::wstring& settingsPath, const std::wstring& localeId);

}  // namespace oxcore

#endif  // OXCORE_I18N_I18NSETTINGS_H
