/*
 * Switches the application between locales and hands out string readers, which live as named
 * instances in the core. SetLocale picks a locale the catalogue knows, announces it on the bus,
 * moves the listed readers over, saves the choice and then makes it current. GetReader joins that
 * sequence through readerLocale_, which SetLocale sets before it lists the readers. FinalConstruct
 * must have run first, since methods such as SetLocale and GetReader use catalogue_ unchecked.
 */
#include "i18n/I18N.h"

#include <oleauto.h>

#include <cwctype>
#include <new>
#include <vector>

#include "comkit/Bstr.h"
#include "comkit/Guard.h"
#include "i18n/I18NSettings.h"

namespace oxcore {
namespace {

// A BSTR copy of s; running out of memory throws, for the method's guard.
class Bstr : public comkit::Bstr {
 public:
  explicit Bstr(const std::wstring& s) : comkit::Bstr(s) {
    if (!Get()) throw std::bad_alloc();
  }
};

// Leaves *out untouched on failure, which GetLocaleInfo relies on. The length is passed along, so
// zeros inside s are kept.
HRESULT NewBstr(const std::wstring& s, BSTR* out) {
  BSTR b = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  if (!b) return E_OUTOFMEMORY;
  *out = b;
  return S_OK;
}

// The objects of an instance array, each with its own reference.
std::vector<comkit::ComPtr<IUnknown>> Elements(SAFEARRAY* array) {
  std::vector<comkit::ComPtr<IUnknown>> out;
  // The bounds start as an empty range.
  LONG lower = 0, upper = -1;
  if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return out;
  for (LONG i = lower; i <= upper; ++i) {
    IUnknown* element = nullptr;
    // SafeArrayGetElement already adds a reference for its caller, so held takes that one over. An
    // element that cannot be read is left out.
    if (SUCCEEDED(SafeArrayGetElement(array, &i, &element))) {
      comkit::ComPtr<IUnknown> held;
      held.Attach(element);
      out.push_back(std::move(held));
    }
  }
  return out;
}

// Destroying the array also releases the references it holds, on early returns and exceptions
// alike.
struct SafeArrayOwner {
  SAFEARRAY* array = nullptr;
  ~SafeArrayOwner() {
    if (array) SafeArrayDestroy(array);
  }
};

CLSID* ReaderClass() { return const_cast<CLSID*>(&CLSID_I18NReader); }
IID* ReaderInterface() { return const_cast<IID*>(&IID_II18NReader); }

}  // namespace

CI18N::CI18N(IOxCore* core, const std::wstring& appDirectory) : core_(core) {
  // A directory that cannot be copied leaves the service without one.
  comkit::GuardedOr(false, [&] {
    appDirectory_ = appDirectory;
    return true;
  });
}

HRESULT CI18N::FinalConstruct() {
  return comkit::Guarded([&]() -> HRESULT {
    // Without a directory the path stays empty; appending to it would give "languages\" relative
    // to the process's current directory.
    catalogue_.reset(new CLocaleCatalogue(appDirectory_.empty() ? std::wstring() : appDirectory_ + L"languages\\"));
    return S_OK;
  });
}

HRESULT CreateI18N(IOxCore* core, const std::wstring& appDirectory, II18N** out) {
  return comkit::Object<CI18N>::Create(nullptr, IID_II18N, reinterpret_cast<void**>(out), core, appDirectory);
}

void CI18N::DetachCore() {
  CriticalSectionLock lock(localeLock_);
  core_ = nullptr;
}

void DetachI18NCore(II18N* service) {
  // Only CreateI18N makes the services a core holds.
  if (service) static_cast<CI18N*>(service)->DetachCore();
}

// The reference is taken under the lock, so a DetachCore on another thread cannot take the core
// away between reading the pointer and counting it.
comkit::ComPtr<IOxCore> CI18N::Core() {
  CriticalSectionLock lock(localeLock_);
  return comkit::ComPtr<IOxCore>(core_);
}

std::wstring CI18N::CurrentLocale() {
  CriticalSectionLock lock(localeLock_);
  return currentLocale_;
}

// Only a failure code moves on to the next candidate; S_FALSE counts as taken. An id the catalogue
// lacks has no candidates.
bool CI18N::SwitchReader(II18NReader* reader, const std::wstring& id) {
  if (SUCCEEDED(reader->SetLocale(Bstr(id).Get()))) return true;
  const SLocaleInfo* info = catalogue_->Find(id);
  if (!info) return false;
  for (const std::wstring& candidate : info->Candidates)
    if (SUCCEEDED(reader->SetLocale(Bstr(candidate).Get()))) return true;
  return false;
}

STDMETHODIMP CI18N::SetLocale(BSTR LocaleId) {
  return comkit::Guarded([&]() -> HRESULT {
    std::wstring id = LocaleId ? std::wstring(LocaleId) : std::wstring();
    const std::wstring settingsPath = appDirectory_.empty() ? std::wstring() : appDirectory_ + L"languages\\settings.xml";
    const std::wstring saved = ReadSelectedLocale(settingsPath);
    if (id.empty()) {
      id = saved;
      // The saved choice counts only while the catalogue still lists it; otherwise the default
      // locale steps in.
      if (id.empty() || !catalogue_->Find(id)) id = catalogue_->DefaultLocale();
      if (id.empty()) return E_INVALIDARG;
    }
    const std::wstring old = CurrentLocale();
    // This comes before the core is needed, so asking for the current locale succeeds even after
    // DetachCore, sends no message and writes no settings.
    if (id == old) return S_OK;
    if (!catalogue_->Find(id)) return E_FAIL;
    const comkit::ComPtr<IOxCore> core = Core();
    if (!core) return CO_E_NOTINITIALIZED;

    // From here on GetReader switches new readers to id, so a reader made
    // after the instance list below was taken is not left behind. A switch
    // that ends, or stops early, hands them back the current locale.
    struct Target {
      CI18N* self;
      const std::wstring& id;
      bool done = false;
      ~Target() {
        if (done) return;
        CriticalSectionLock lock(self->localeLock_);
        // A concurrent SetLocale may have put its own id here, and that one must stay.
        if (self->readerLocale_ == id) self->readerLocale_.clear();
      }
    } target{this, id};
    {
      CriticalSectionLock lock(localeLock_);
      readerLocale_ = id;
    }

    SafeArrayOwner readers;
    HRESULT hr = core->OxGetAllInstances(ReaderClass(), &readers.array);
    if (FAILED(hr)) return hr;
    comkit::ComPtr<IMsgBus> bus;
    if (FAILED(core->OxGetMsgBus(bus.Receive()))) bus.Reset();  // no bus: the switch goes unannounced
    comkit::ComPtr<IXParam> param;
    if (bus) {
      hr = core->OxCreateXParam(param.Receive());
      if (FAILED(hr)) return hr;
      if (!param) return E_FAIL;
      Bstr oldName(L"OldLocale"), newName(L"NewLocale"), oldValue(old), newValue(id);
      if (FAILED(hr = param->put_Bstr(oldName.Get(), oldValue.Get()))) return hr;
      if (FAILED(hr = param->put_Bstr(newName.Get(), newValue.Get()))) return hr;
      // The message goes out before any listed reader is touched, so a failing result stops the
      // switch with the current locale and the saved choice unchanged; target then clears
      // readerLocale_.
      hr = bus->SendMsg(Bstr(L"ox.i18n.locale.changing").Get(), param.Get(), nullptr);
      if (FAILED(hr)) return hr;
    }

    bool allSwitched = true;
    for (const comkit::ComPtr<IUnknown>& element : Elements(readers.array)) {
      comkit::ComPtr<II18NReader> reader;
      // Instances that do not answer II18NReader are passed over and do not count as refusals.
      if (!element || FAILED(element.As(&reader)) || !reader) continue;
      if (!SwitchReader(reader.Get(), id)) allSwitched = false;
    }

    // The result is not looked at: a choice that cannot be saved does not undo the switch.
    if (id != saved && !settingsPath.empty()) WriteSelectedLocale(settingsPath, id);
    {
      // Both change under one hold of the lock. In a switch from A to B, GetReader finds B in
      // readerLocale_ before this block and B in currentLocale_ after it, never A in between.
      CriticalSectionLock lock(localeLock_);
      currentLocale_ = id;
      if (readerLocale_ == id) readerLocale_.clear();
    }
    target.done = true;
    // The switch is complete by now, so the result of this message changes nothing. It carries the
    // same old and new values as the first.
    if (bus) bus->SendMsg(Bstr(L"ox.i18n.locale.changed").Get(), param.Get(), nullptr);
    // S_FALSE tells that at least one reader took neither id nor a candidate; the service's locale
    // has changed all the same.
    return allSwitched ? S_OK : S_FALSE;
  });
}

STDMETHODIMP CI18N::GetLocale(BSTR* LocaleId) {
  if (!LocaleId) return E_POINTER;
  // The caller must pass a null BSTR, as overwriting an existing one would leak it. Before the
  // first successful switch the answer is an empty string.
  if (*LocaleId) return E_INVALIDARG;
  return comkit::Guarded([&]() -> HRESULT {
    return NewBstr(CurrentLocale(), LocaleId);
  });
}

STDMETHODIMP CI18N::GetAllLocale(BSTR* pLocaleIds) {
  if (!pLocaleIds) return E_POINTER;
  if (*pLocaleIds) return E_INVALIDARG;
  return comkit::Guarded([&]() -> HRESULT {
    std::wstring list;
    // Each id is followed by a line feed, the last one too: "de" and "en" give "de\nen\n", and an
    // empty catalogue gives an empty string.
    for (const auto& entry : catalogue_->Locales()) {
      list += entry.first;
      list += L'\n';
    }
    return NewBstr(list, pLocaleIds);
  });
}

STDMETHODIMP CI18N::GetLocaleInfo(BSTR LocaleId, USHORT* pLangId, BSTR* pStyle, BSTR* pDescription) {
  // SysStringLen answers 0 for null, so a null id and an empty one are both refused here.
  if (SysStringLen(LocaleId) == 0) return E_INVALIDARG;
  if (!pLangId || !pStyle || !pDescription) return E_POINTER;
  return comkit::Guarded([&]() -> HRESULT {
    const SLocaleInfo* info = catalogue_->Find(LocaleId);
    if (!info) return E_FAIL;
    BSTR style = nullptr;
    // Both strings are made before any output is written, so a failure leaves all three outputs as
    // they were.
    if (FAILED(NewBstr(info->Style, &style))) return E_OUTOFMEMORY;
    BSTR description = nullptr;
    if (FAILED(NewBstr(info->Description, &description))) {
      SysFreeString(style);
      return E_OUTOFMEMORY;
    }
    *pLangId = info->LangId;
    *pStyle = style;
    *pDescription = description;
    return S_OK;
  });
}

// For example, " Foo " becomes "foo" and gives appDirectory + "modules\foo\languages\".
std::wstring ReaderLanguageDirectory(const std::wstring& appDirectory, const std::wstring& componentName) {
  std::size_t first = 0, last = componentName.size();
  while (first < last && std::iswspace(componentName[first])) ++first;
  while (last > first && std::iswspace(componentName[last - 1])) --last;
  std::wstring name = componentName.substr(first, last - first);
  if (!name.empty()) _wcslwr_s(&name[0], name.size() + 1);
  // Lower-casing stops at the first zero, so whatever follows it is cut off before the name is
  // compared or put into a path.
  name.resize(wcslen(name.c_str()));
  if (name.empty() || name == L"app") return appDirectory + L"languages\\";
  if (name == L"zordesktop") return appDirectory + L"desklanguages\\";
  if (name == L"sdki18nid") return appDirectory + L"sdklanguages\\";
  return appDirectory + L"modules\\" + name + L"\\languages\\";
}

STDMETHODIMP CI18N::GetReader(BSTR PluginName, II18NReader** ppReader) {
  if (!ppReader) return E_POINTER;
  *ppReader = nullptr;
  const comkit::ComPtr<IOxCore> core = Core();
  if (!core) return CO_E_NOTINITIALIZED;
  return comkit::Guarded([&]() -> HRESULT {
    // A null PluginName has length 0 and so leads to "languages\".
    const Bstr directory(ReaderLanguageDirectory(appDirectory_, std::wstring(PluginName, SysStringLen(PluginName))));
    comkit::ComPtr<II18NReader> reader;
    HRESULT hr = core->OxGetInstance(ReaderClass(), PluginName, ReaderInterface(), reader.ReceiveVoid());
    if (FAILED(hr)) return hr;
    if (!reader) return E_FAIL;
    // The instance may have been handed out before; it then keeps its first directory and answers
    // S_FALSE, which is fine here.
    reader->Initialize(directory.Get());
    // Read once the reader is in the table: a switch under way either
    // listed it already or has set the locale read here.
    std::wstring locale;
    {
      CriticalSectionLock lock(localeLock_);
      locale = readerLocale_.empty() ? currentLocale_ : readerLocale_;
    }
    // A reader that refuses the locale is still handed out.
    if (!locale.empty() && catalogue_->Find(locale)) SwitchReader(reader.Get(), locale);
    *ppReader = reader.Detach();
    return S_OK;
  });
}

STDMETHODIMP CI18N::DropReader(BSTR PluginName) {
  const comkit::ComPtr<IOxCore> core = Core();
  if (!core) return CO_E_NOTINITIALIZED;
  // The name goes to the core unaltered, as in GetReader, so both calls mean the same instance.
  return core->OxDropInstance(ReaderClass(), PluginName);
}

// The instance is named by Dir as given, without the added separator, so DropReader with the same
// Dir finds it. The locale goes straight to the reader: neither the catalogue nor its candidates
// are consulted.
STDMETHODIMP CI18N::CreateReaderDat(BSTR Dir, BSTR Local, II18NReader** ppReader) {
  if (!ppReader) return E_POINTER;
  *ppReader = nullptr;
  const comkit::ComPtr<IOxCore> core = Core();
  if (!core) return CO_E_NOTINITIALIZED;
  return comkit::Guarded([&]() -> HRESULT {
    const Bstr directory(std::wstring(Dir, SysStringLen(Dir)) + L"\\");
    // A null Local becomes an empty string, as CI18NReader::SetLocale refuses null with E_POINTER.
    const Bstr locale(Local ? std::wstring(Local) : std::wstring());
    comkit::ComPtr<II18NReader> reader;
    HRESULT hr = core->OxGetInstance(ReaderClass(), Dir, ReaderInterface(), reader.ReceiveVoid());
    if (FAILED(hr)) return hr;
    if (!reader) return E_FAIL;
    // The directory must come first, because SetLocale loads the table from it.
    reader->Initialize(directory.Get());
    reader->SetLocale(locale.Get());
    *ppReader = reader.Detach();
    return S_OK;
  });
}

}  // namespace oxcore
