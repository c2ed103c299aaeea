// Loading the string table of one locale of a language directory: from its
// ".dat" while that is fresh, otherwise rebuilt from the ".locale" chain and
// stored as ".dat" for the next run.
//
// A ".dat" is fresh when its last-write time, in whole seconds, is not
// before its own ".locale" file's nor before the runtime library's (found
// from the language directory, see RuntimeLibraryPath). Inherited files are
// not compared.
//
// Choices of this implementation:
// - A ".dat" that is found invalid while its ".locale" exists is rebuilt
//   from the XML instead of leaving the locale without strings; so is one
//   whose time cannot be read (gone since it was found: another reader is
//   replacing it).
// - Loading builds the whole table before handing it out, so a reader keeps
//   answering from its previous table until the new one is complete.
#ifndef OXCORE_I18N_LOCALETABLELOADER_H
#define OXCORE_I18N_LOCALETABLELOADER_H

#include <memory>
#include <string>

#include "i18n/BinLocaleDetails.h"
#include "i18n/LocaleDetails.h"

namespace oxcore {

struct LoadedLocale {
  // Empty when nothing could be loaded; null only when memory ran out.
  std::shared_ptr<const SBinLocaleDetails> table;
  // The merged XML strings when the table was rebuilt, else null.
  std::shared_ptr<CLocaleDetails> merged;
};

LoadedLocale LoadLocaleTable(const std::wstring& languageDir, const std::wstring& localeId);

// The runtime library whose time a ".dat" must not predate: for a directory
// containing "languages", the part before it + "oxcore.dll", or when that
// file is missing the part before "plugins" (empty when absent) +
// "oxcore.dll". Empty when the directory does not contain "languages".
std::wstring RuntimeLibraryPath(const std::wstring& languageDir);

}  // namespace oxcore

#endif  // OXCORE_I18N_LOCALETABLELOADER_H
