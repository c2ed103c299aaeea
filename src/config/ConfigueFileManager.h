// CConfigueFileManager: configuration documents cached by path, and one
// global key/value table.
//
// Each configuration file is read once into an XParam object (made through
// the process core, like any component would) and kept under its path, so
// every caller asking for that path shares one object. The manager never
// writes a file; changes to a cached object stay in memory. Paths and keys
// are taken up to their first NUL and compared exactly (wcscmp): spellings
// that differ in case or separators are separate entries.
//
// Locking. `lock` guards `files` and is held for the whole run of each of
// the four file methods, file reading included, so loads run one at a time
// and a path asked for with keep true is read at most once. Nothing called
// under it calls back into the manager. The global table is not under
// `lock`: each InitGlobalFileInfo builds a complete new table and publishes
// it with one atomic pointer swap; a lookup takes the table current at that
// moment and holds it for its duration, so a swap never shows it a half
// built or freed table.
//
// Choices of this implementation:
// - GetFileInfoByFileName with a null ppUnknown and GetValueFromGlobalFileInfo
//   with a null out pointer answer E_POINTER and change nothing (no file is
//   read, nothing is cached). Otherwise their out slot is set to null before
//   anything else, so a failure never leaves a stale pointer there.
// - GetValueFromGlobalFileInfo answers an empty, non-null BSTR for an absent
//   key, and E_OUTOFMEMORY when no BSTR can be allocated.
// - Loads fail with E_FAIL while the process core cannot make XParam objects
//   (before its Init, after its Uninit).
// - The global file is read with its entries as top-level siblings (the
//   namesake-roots mode of xparam.dll's reader); configuration documents are
//   strict XML.
#ifndef OXCORE_CONFIG_CONFIGUEFILEMANAGER_H
#define OXCORE_CONFIG_CONFIGUEFILEMANAGER_H

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "OxCoreLib.h"
#include "comkit/ComPtr.h"
#include "comkit/Dispatch.h"
#include "comkit/Object.h"
#include "config/GlobalValues.h"
#include "base/CriticalSection.h"

namespace oxcore {

class CConfigueFileManager : public comkit::ObjectBase,
                             public comkit::DispatchImpl<IConfigueFileManager, &LIBID_OxCoreLib>,
                             public comkit::SupportErrorInfoImpl<&IID_IConfigueFileManager> {
 public:
  COMKIT_INTERFACES(CConfigueFileManager)
    COMKIT_INTERFACE(IConfigueFileManager)
    COMKIT_INTERFACE_AS(&IID_IDispatch, IConfigueFileManager)
    COMKIT_INTERFACE(ISupportErrorInfo)
  COMKIT_END_INTERFACES()

  CConfigueFileManager() = default;
  virtual ~CConfigueFileManager() = default;
  CConfigueFileManager(const CConfigueFileManager&) = delete;
  CConfigueFileManager& operator=(const CConfigueFileManager&) = delete;

  // IConfigueFileManager
  STDMETHODIMP InitFileInfoByFileName(BSTR bstrFilePath) override;
  STDMETHODIMP ReLoadFileInfoByFileName(BSTR bstrFilePath) override;
  STDMETHODIMP GetFileInfoByFileName(BSTR bstrFilePath, VARIANT_BOOL bSave, IUnknown** ppUnknown) override;
  STDMETHODIMP DestroyFileInfoByFileName(BSTR bstrFilePath) override;
  STDMETHODIMP InitGlobalFileInfo(BSTR bstrGlobalFilePath) override;
  STDMETHODIMP GetValueFromGlobalFileInfo(BSTR bstrKey, BSTR* bstrValue) override;

 private:
  // Reads path into a new XParam object; keeps it in `files` when keep is
  // VARIANT_TRUE. Called with `lock` held.
  HRESULT Load(const std::wstring& path, VARIANT_BOOL keep, comkit::ComPtr<IUnknown>* out);

  std::map<std::wstring, comkit::ComPtr<IUnknown>> files;
  // Published whole and never changed; read and replaced with
  // std::atomic_load/std::atomic_store. Null until the first successful
  // InitGlobalFileInfo (no entries).
  std::shared_ptr<const GlobalValues> globals;
  CriticalSection lock;
};

}  // namespace oxcore

#endif  // OXCORE_CONFIG_CONFIGUEFILEMANAGER_H
