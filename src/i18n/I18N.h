// CI18N: the i18n service (II18N). Only the core creates it; it is not in
// the class table and cannot be aggregated.
//
// It keeps the catalogue of the application's locales (LocaleCatalogue.h),
// the current locale, and hands out string readers, which are named
// instances of class I18NReader in the core's instance table.
//
// Locking: localeLock_ guards the current locale, the locale for new
// readers and the core pointer, and is held just to read or replace them.
// No lock is held while the service calls the core, a reader or the bus, so
// bus handlers (which may run on another thread while SetLocale waits) can
// call back into the service.
//
// Choices of this implementation:
// - The service works through the core that created it, without holding a
//   reference (the core owns the service, and a core may be released while
//   initialised). The core detaches itself before it lets the service go;
//   a service that outlives this keeps its catalogue and current locale,
//   and what needs the core (a switch, the reader methods) answers
//   CO_E_NOTINITIALIZED. Tests hand it a stand-in core.
// - When the core offers no message bus, SetLocale still switches the
//   readers and the saved choice; only the two messages are not sent.
// - SetLocale calls are not serialised against each other: a lock held
//   across the bus messages could deadlock with handlers delivered on
//   another thread. Each reader serialises its own switches.
// - A reader that GetReader makes while a switch is under way is given the
//   new locale, so it cannot miss the switch.
// - An IXParam value that cannot be set fails SetLocale with its result
//   before anything has changed.
#ifndef OXCORE_I18N_I18N_H
#define OXCORE_I18N_I18N_H

#include <windows.h>

#include <memory>
#include <string>

#include "OxCoreLib.h"
#include "comkit/ComPtr.h"
#include "comkit/Dispatch.h"
#include "comkit/Object.h"
#include "base/CriticalSection.h"
#include "i18n/LocaleCatalogue.h"

namespace oxcore {

class CI18N : public comkit::ObjectBase,
              public comkit::DispatchImpl<II18N, &LIBID_OxCoreLib>,
              public comkit::SupportErrorInfoImpl<&IID_II18N> {
 public:
  COMKIT_INTERFACES(CI18N)
    COMKIT_INTERFACE(II18N)
    COMKIT_INTERFACE_AS(&IID_IDispatch, II18N)
    COMKIT_INTERFACE(ISupportErrorInfo)
  COMKIT_END_INTERFACES()

  // Reads the catalogue from appDirectory + "languages\" (appDirectory ends
  // with a separator).
  CI18N(IOxCore* core, const std::wstring& appDirectory);
  virtual ~CI18N() = default;
  CI18N(const CI18N&) = delete;
  CI18N& operator=(const CI18N&) = delete;
  HRESULT FinalConstruct();

  // The core is going: nothing reaches it from now on.
  void DetachCore();

  // II18N
  STDMETHODIMP SetLocale(BSTR LocaleId) override;
  STDMETHODIMP GetLocale(BSTR* LocaleId) override;
  STDMETHODIMP GetAllLocale(BSTR* pLocaleIds) override;
  STDMETHODIMP GetLocaleInfo(BSTR LocaleId, USHORT* pLangId, BSTR* pStyle, BSTR* pDescription) override;
  STDMETHODIMP GetReader(BSTR PluginName, II18NReader** ppReader) override;
  STDMETHODIMP DropReader(BSTR PluginName) override;
  STDMETHODIMP CreateReaderDat(BSTR Dir, BSTR Local, II18NReader** ppReader) override;

 private:
  std::wstring CurrentLocale();
  // The core with a reference for the call, or null once detached.
  comkit::ComPtr<IOxCore> Core();
  // Switches one reader to id, then to id's candidates in order; true once
  // one is taken.
  bool SwitchReader(II18NReader* reader, const std::wstring& id);

  std::wstring appDirectory_;
  std::unique_ptr<CLocaleCatalogue> catalogue_;
  // Guards currentLocale_, readerLocale_ and core_.
  CriticalSection localeLock_;
  std::wstring currentLocale_;
  // While a switch is under way, the locale it switches to: GetReader gives
  // it to new readers. Empty otherwise (they get the current locale).
  std::wstring readerLocale_;
  IOxCore* core_;  // not counted: the core owns this service
};

// A new service for core, answering II18N with one reference.
HRESULT CreateI18N(IOxCore* core, const std::wstring& appDirectory, II18N** out);
// Detaches the core from a service that CreateI18N made (null: nothing).
void DetachI18NCore(II18N* service);

// The language directory of a component for GetReader: the name trimmed and
// lower-cased; "" and "app" -> "languages\", "zordesktop" ->
// "desklanguages\", "sdki18nid" -> "sdklanguages\", any other N ->
// "modules\N\languages\", all below appDirectory.
std::wstring ReaderLanguageDirectory(const std::wstring& appDirectory, const std::wstring& componentName);

}  // namespace oxcore

#endif  // OXCORE_I18N_I18N_H
