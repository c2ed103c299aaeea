// CLocaleDetails: the strings of one ".locale" file, or the merge of an
// inheritance chain of them, and the loading of such a chain.
#ifndef OXCORE_I18N_LOCALEDETAILS_H
#define OXCORE_I18N_LOCALEDETAILS_H

#include <memory>
#include <string>

#include "i18n/BinLocaleDetails.h"

namespace oxcore {

struct CLocaleDetails {
  // Locale whose strings this one takes over; empty for none.
  std::wstring Inherited;
  LocaleStringMap strings;
};

// Files a chain may hold: a seventh inherited file is not read, which also
// ends inheritance cycles.
constexpr int kMaxLocaleChainFiles = 6;

// Reads languageDir + id + ".locale" and the locales it inherits, the nearer
// file winning for ids both have. Null when the first file cannot be read;
// an inherited file that cannot be read ends the chain there.
std::shared_ptr<CLocaleDetails> LoadLocaleChain(const std::wstring& languageDir, const std::wstring& id,
                                                int depth = 0);

}  // namespace oxcore

#endif  // OXCORE_I18N_LOCALEDETAILS_H
