// The catalogue of the locales an application ships: one ".i18n" file per
// locale in the application directory's "languages\" folder, read once.
//
// Choices of this implementation:
// - Files are taken in the order the directory listing returns them; that
//   order decides the primary locale only among files of one language that
//   all have a Style.
#ifndef OXCORE_I18N_LOCALECATALOGUE_H
#define OXCORE_I18N_LOCALECATALOGUE_H

#include <map>
#include <string>
#include <vector>

#include "i18n/BinLocaleDetails.h"

namespace oxcore {

struct SLocaleInfo {
  unsigned short LangId = 0xFFFF;
  std::vector<std::wstring> Candidates;
  std::wstring Style;
  std::wstring Description;
};

class CLocaleCatalogue {
 public:
  // Reads languagesDir + "*.i18n" (languagesDir ends with a separator).
  explicit CLocaleCatalogue(const std::wstring& languagesDir);

  // Record of a locale id (exact), or null.
  const SLocaleInfo* Find(const std::wstring& id) const;
  // Primary locale of GetUserDefaultLangID, else of language 0, else empty.
  std::wstring DefaultLocale() const;
  // Primary locale of one language, or empty.
  std::wstring PrimaryLocale(unsigned short langId) const;
  const std::map<std::wstring, SLocaleInfo, WcsLess>& Locales() const { return locales_; }

  // Adds the record of one language file; false when it is not catalogued.
  bool AddFile(const std::wstring& path, const std::wstring& fileName);

 private:
  std::map<std::wstring, SLocaleInfo, WcsLess> locales_;
  std::map<unsigned short, std::wstring> primaryByLanguage_;
};

}  // namespace oxcore

#endif  // OXCORE_I18N_LOCALECATALOGUE_H
