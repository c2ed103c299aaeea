/*
 * Answers string ids from a table that SetLocale loads out of the directory given to Initialize.
 * SetLocale loads outside stateLock_ and then installs the table, locale and directory together,
 * while get_String searches the table it found on entry.
 */
#include "i18n/I18NReader.h"

#include <oleauto.h>

#include "comkit/Guard.h"
#include "i18n/LocaleTableLoader.h"

static_assert(sizeof(OLECHAR) == sizeof(char16_t), "tables hold UTF-16 code units");

namespace oxcore {

STDMETHODIMP CI18NReader::Initialize(BSTR LanguageDir) {
  if (!LanguageDir) return E_POINTER;
  return comkit::Guarded([&]() -> HRESULT {
    std::wstring dir(LanguageDir, SysStringLen(LanguageDir));
    CriticalSectionLock lock(stateLock_);
    // The first non-empty directory stays for good; later calls change nothing.
    if (!languageDir_.empty()) return S_FALSE;
    languageDir_ = std::move(dir);
    return S_OK;
  });
}

STDMETHODIMP CI18NReader::SetLocale(BSTR LocaleId) {
  if (!LocaleId) return E_POINTER;
  return comkit::Guarded([&]() -> HRESULT {
    // switchLock_ is taken before stateLock_; the reverse order elsewhere could deadlock.
    CriticalSectionLock switching(switchLock_);
    std::wstring locale(LocaleId);  // up to the first NUL, as compared
    std::wstring dir;
    {
      CriticalSectionLock lock(stateLock_);
      // A table loaded from "" is loaded again once languageDir_ is set. A fresh reader asked for
      // an empty locale loads nothing.
      if (currentLocale_ == locale && (!loaded_ || tableDir_ == languageDir_)) return S_OK;
      dir = languageDir_;
    }
    LoadedLocale loaded = LoadLocaleTable(dir, locale);
    CriticalSectionLock lock(stateLock_);
    table_ = std::move(loaded.table);
    // Without newly merged strings the earlier ones are kept.
    if (loaded.merged) mergedStrings_ = std::move(loaded.merged);
    currentLocale_ = std::move(locale);
    tableDir_ = std::move(dir);
    loaded_ = true;
    return S_OK;
  });
}

STDMETHODIMP CI18NReader::get_String(BSTR StringId, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  // A BSTR already present would leak if overwritten.
  if (*pVal) return E_INVALIDARG;
  std::shared_ptr<const SBinLocaleDetails> table;
  {
    CriticalSectionLock lock(stateLock_);
    table = table_;
  }
  if (table) {
    std::size_t length = 0;
    const char16_t* text = table->Find(reinterpret_cast<const char16_t*>(StringId), &length);
    if (text) {
      BSTR copy = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text), static_cast<UINT>(length));
      if (!copy) return E_OUTOFMEMORY;
      *pVal = copy;
      return S_OK;
    }
  }
  // The caller shows the id itself.
  BSTR copy = SysAllocStringLen(StringId, SysStringLen(StringId));
  if (!copy) return E_OUTOFMEMORY;
  *pVal = copy;
  return S_FALSE;
}

}  // namespace oxcore
