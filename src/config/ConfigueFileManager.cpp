/*
 * Keeps parsed XML documents in a map by path and serves strings from a separate global table. The
 * file methods work under the lock, and those that need a document call Load, which parses it
 * through an object made by the process core. Global lookups skip that lock: a table is built
 * whole, swapped in atomically and held by each reader while it reads. A load that fails reaches
 * the caller as E_FAIL, whatever the inner code was.
 */
#include "config/ConfigueFileManager.h"

#include <oleauto.h>
#include <shlwapi.h>

#include <utility>

#include "comkit/Guard.h"

// The export through which components reach the process core; the manager
// makes its XParam objects there like any component.
extern "C" HRESULT STDAPICALLTYPE GetOxCore(IOxCore** ppCore);

namespace oxcore {
namespace {

// Construction stops at the first NUL, so a BSTR holding "a", NUL, "b" becomes "a". A null BSTR
// becomes an empty string, which FileExists refuses.
std::wstring UpToNul(BSTR text) { return text ? std::wstring(text) : std::wstring(); }

bool FileExists(const std::wstring& path) { return !path.empty() && PathFileExistsW(path.c_str()); }

}  // namespace

// The map is written only after the parse has succeeded, so a failed load leaves no entry behind.
HRESULT CConfigueFileManager::Load(const std::wstring& path, VARIANT_BOOL keep, comkit::ComPtr<IUnknown>* out) {
  comkit::ComPtr<IOxCore> core;
  if (FAILED(GetOxCore(core.Receive())) || !core) return E_FAIL;
  comkit::ComPtr<IXParam> document;
  if (FAILED(core->OxCreateXParam(document.Receive())) || !document) return E_FAIL;
  BSTR name = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
  if (!name) return E_OUTOFMEMORY;
  HRESULT hr = document->FromXmlFile(name);
  SysFreeString(name);
  if (FAILED(hr)) return E_FAIL;
  comkit::ComPtr<IUnknown> object;
  if (FAILED(document.As(&object))) return E_FAIL;
  // Only the exact VARIANT_TRUE keeps the document.
  if (keep == VARIANT_TRUE) files[path] = object;
  *out = std::move(object);
  return S_OK;
}

STDMETHODIMP CConfigueFileManager::InitFileInfoByFileName(BSTR bstrFilePath) {
  return comkit::Guarded([&]() -> HRESULT {
    std::wstring path = UpToNul(bstrFilePath);
    CriticalSectionLock hold(lock);
    // Tested before the cache, so a cached path whose file has gone from disk fails here, although
    // GetFileInfoByFileName still serves it.
    if (!FileExists(path)) return E_FAIL;
    if (files.count(path)) return S_OK;
    comkit::ComPtr<IUnknown> loaded;
    return SUCCEEDED(Load(path, VARIANT_TRUE, &loaded)) ? S_OK : E_FAIL;
  });
}

STDMETHODIMP CConfigueFileManager::ReLoadFileInfoByFileName(BSTR bstrFilePath) {
  return comkit::Guarded([&]() -> HRESULT {
    std::wstring path = UpToNul(bstrFilePath);
    CriticalSectionLock hold(lock);
    if (!FileExists(path)) return E_FAIL;
    // The old entry goes before the new read, so a failed load leaves the path uncached and the
    // next GetFileInfoByFileName turns to the disk. Callers that already hold the old object are
    // not switched to the new one.
    files.erase(path);
    comkit::ComPtr<IUnknown> loaded;
    return SUCCEEDED(Load(path, VARIANT_TRUE, &loaded)) ? S_OK : E_FAIL;
  });
}

STDMETHODIMP CConfigueFileManager::GetFileInfoByFileName(BSTR bstrFilePath, VARIANT_BOOL bSave,
                                                          IUnknown** ppUnknown) {
  if (!ppUnknown) return E_POINTER;
  *ppUnknown = nullptr;
  return comkit::Guarded([&]() -> HRESULT {
    std::wstring path = UpToNul(bstrFilePath);
    CriticalSectionLock hold(lock);
    auto cached = files.find(path);
    if (cached != files.end()) {
      cached->second.CopyTo(ppUnknown);
      return S_OK;
    }
    if (!FileExists(path)) return E_FAIL;
    comkit::ComPtr<IUnknown> loaded;
    // Unless bSave is VARIANT_TRUE the result is not cached, and the next call for this path
    // parses the file again into a separate object.
    if (FAILED(Load(path, bSave, &loaded))) return E_FAIL;
    *ppUnknown = loaded.Detach();
    return S_OK;
  });
}

STDMETHODIMP CConfigueFileManager::DestroyFileInfoByFileName(BSTR bstrFilePath) {
  return comkit::Guarded([&]() -> HRESULT {
    std::wstring path = UpToNul(bstrFilePath);
    comkit::ComPtr<IUnknown> dropped;
    {
      CriticalSectionLock hold(lock);
      auto cached = files.find(path);
      // An entry whose file has gone from disk stays cached.
      if (cached == files.end() || !FileExists(path)) return S_OK;
      dropped = std::move(cached->second);
      files.erase(cached);
    }
    return S_OK;  // the document is released here, outside the lock
  });
}

STDMETHODIMP CConfigueFileManager::InitGlobalFileInfo(BSTR bstrGlobalFilePath) {
  return comkit::Guarded([&]() -> HRESULT {
    auto table = std::make_shared<GlobalValues>();
    // Nothing is published until the read has succeeded, so after a failure lookups go on with the
    // previous table, if there was one.
    if (!ReadGlobalFile(UpToNul(bstrGlobalFilePath), table.get())) return E_FAIL;
    std::atomic_store(&globals, std::shared_ptr<const GlobalValues>(std::move(table)));
    return S_OK;
  });
}

STDMETHODIMP CConfigueFileManager::GetValueFromGlobalFileInfo(BSTR bstrKey, BSTR* bstrValue) {
  if (!bstrValue) return E_POINTER;
  *bstrValue = nullptr;
  return comkit::Guarded([&]() -> HRESULT {
    // value may point into this table, so the reference must last until the BSTR has been made.
    std::shared_ptr<const GlobalValues> table = std::atomic_load(&globals);
    const std::wstring empty;
    const std::wstring* value = &empty;
    if (table) {
      auto found = table->find(UpToNul(bstrKey));
      if (found != table->end()) value = &found->second;
    }
    // A missing table and an absent key both give a zero-length string with S_OK, so callers
    // cannot tell them from an entry stored empty.
    BSTR text = SysAllocStringLen(value->data(), static_cast<UINT>(value->size()));
    if (!text) return E_OUTOFMEMORY;
    *bstrValue = text;
    return S_OK;
  });
}

}  // namespace oxcore
