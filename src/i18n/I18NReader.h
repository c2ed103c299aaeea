// CI18NReader: the translated strings of one component in its current
// locale (class I18NReader, served by the class table, aggregatable).
//
// A reader answers String from a binary string table loaded for its current
// locale from the component's language directory (see LocaleTableLoader.h);
// an id it does not hold is answered with itself and S_FALSE.
//
// Locking: stateLock_ guards the members below and is held only to
// read or replace them, never while a file is read or a string looked up;
// String copies the table's shared pointer under it and searches its own
// copy, so a table replaced meanwhile stays alive until that lookup ends.
// switchLock_ serialises SetLocale, so two switches cannot install their
// tables and locales crosswise; it is held while the new table loads.
//
// Choices of this implementation:
// - A switch loads the whole new table before installing it together with
//   the new locale: lookups during a switch answer from the old table, then
//   from the new one, never from an empty one in between.
// - SetLocale with the current locale loads it again when the table was
//   loaded before Initialize gave the reader its directory. A reader is a
//   named instance, so the service's locale switch can reach it between its
//   creation and its Initialize; without this, the SetLocale that follows
//   (CreateReaderDat, GetReader) would keep the table of the empty directory.
#ifndef OXCORE_I18N_I18NREADER_H
#define OXCORE_I18N_I18NREADER_H

#include <windows.h>

#include <memory>
#include <string>

#include "OxCoreLib.h"
#include "comkit/Dispatch.h"
#include "comkit/Object.h"
#include "base/CriticalSection.h"
#include "i18n/BinLocaleDetails.h"
#include "i18n/LocaleDetails.h"

namespace oxcore {

class CI18NReader : public comkit::ObjectBase,
                    public comkit::DispatchImpl<II18NReader, &LIBID_OxCoreLib>,
                    public comkit::SupportErrorInfoImpl<&IID_II18NReader> {
 public:
  COMKIT_INTERFACES(CI18NReader)
    COMKIT_INTERFACE(II18NReader)
    COMKIT_INTERFACE_AS(&IID_IDispatch, II18NReader)
    COMKIT_INTERFACE(ISupportErrorInfo)
  COMKIT_END_INTERFACES()

  CI18NReader() = default;
  virtual ~CI18NReader() = default;
  CI18NReader(const CI18NReader&) = delete;
  CI18NReader& operator=(const CI18NReader&) = delete;

  // II18NReader
  STDMETHODIMP Initialize(BSTR LanguageDir) override;
  STDMETHODIMP SetLocale(BSTR LocaleId) override;
  STDMETHODIMP get_String(BSTR StringId, BSTR* pVal) override;

 private:
  CriticalSection switchLock_;
  CriticalSection stateLock_;
  std::shared_ptr<CLocaleDetails> mergedStrings_;
  std::shared_ptr<const SBinLocaleDetails> table_;
  std::wstring languageDir_;
  std::wstring currentLocale_;
  std::wstring tableDir_;  // the directory the table was loaded from
  bool loaded_ = false;    // a SetLocale has loaded a table
};

}  // namespace oxcore

#endif  // OXCORE_I18N_I18NREADER_H
