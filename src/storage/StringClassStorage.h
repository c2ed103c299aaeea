// CStringClassStorage: copies of callers' string objects (the platform's
// _bstr_t, see StringObject.h) kept under the value of the BSTR pointer they
// were deposited with; the text is never read.
//
// Keys and addresses are LONG_PTR: full pointers on 64-bit Windows, 32 bits
// on 32-bit Windows. An address handed out by GetObjectAddress is that of
// the copy inside the storage; it stays valid until Clear or the final
// Release, and callers may read through it but never release it.
//
// Locking. `lock` guards `entries` for each whole method, so calls from
// several threads never corrupt the map. Copies dropped by Clear or by the
// final release are released outside it.
//
// Choices of this implementation: every failure answers E_FAIL (null
// arguments included); a copy of an empty wrapper object (no block) is kept
// as an empty object.
#ifndef OXCORE_STORAGE_STRINGCLASSSTORAGE_H
#define OXCORE_STORAGE_STRINGCLASSSTORAGE_H

#include <windows.h>

#include <map>

#include "OxCoreLib.h"
#include "comkit/Dispatch.h"
#include "comkit/Object.h"
#include "base/CriticalSection.h"
#include "storage/StringObject.h"

namespace oxcore {

class CStringClassStorage : public comkit::ObjectBase,
                            public comkit::DispatchImpl<IStringClassStorage, &LIBID_OxCoreLib> {
 public:
  COMKIT_INTERFACES(CStringClassStorage)
    COMKIT_INTERFACE(IStringClassStorage)
    COMKIT_INTERFACE_AS(&IID_IDispatch, IStringClassStorage)
  COMKIT_END_INTERFACES()

  CStringClassStorage() = default;
  virtual ~CStringClassStorage() = default;
  CStringClassStorage(const CStringClassStorage&) = delete;
  CStringClassStorage& operator=(const CStringClassStorage&) = delete;

  // IStringClassStorage
  STDMETHODIMP GetObjectAddress(BSTR str, LONG_PTR* plAddress) override;
  STDMETHODIMP AddStringObject(BSTR str, LONG_PTR lAddress) override;
  STDMETHODIMP Clear() override;

 private:
  // Ordered by the signed value of the key.
  std::map<LONG_PTR, StringObject> entries;
  CriticalSection lock;
};

}  // namespace oxcore

#endif  // OXCORE_STORAGE_STRINGCLASSSTORAGE_H
