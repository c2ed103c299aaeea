/*
 * Deposits, finds and drops string objects in a map keyed by pointer value, so equal text in two
 * BSTRs makes two entries.
 */
#include "storage/StringClassStorage.h"

#include <utility>

#include "comkit/Guard.h"

namespace oxcore {

STDMETHODIMP CStringClassStorage::AddStringObject(BSTR str, LONG_PTR lAddress) {
  if (!str || lAddress == 0) return E_FAIL;
  const LONG_PTR key = reinterpret_cast<LONG_PTR>(str);
  return comkit::GuardedOr<HRESULT>(E_FAIL, [&]() -> HRESULT {
    CriticalSectionLock hold(lock);
    if (entries.count(key)) return E_FAIL;  // the first deposit stays
    entries.emplace(key, StringObject::CopyOf(reinterpret_cast<const void*>(lAddress)));
    return S_OK;
  });
}

STDMETHODIMP CStringClassStorage::GetObjectAddress(BSTR str, LONG_PTR* plAddress) {
  if (!plAddress) return E_FAIL;
  *plAddress = 0;
  if (!str) return E_FAIL;
  CriticalSectionLock hold(lock);
  // Map nodes stay put on insertion, so later deposits leave the returned address valid.
  auto found = entries.find(reinterpret_cast<LONG_PTR>(str));
  if (found == entries.end()) return E_FAIL;
  *plAddress = reinterpret_cast<LONG_PTR>(&found->second);
  return S_OK;
}

STDMETHODIMP CStringClassStorage::Clear() {
  // Declared outside the inner block, so the swapped-out objects are destroyed after the lock is
  // released.
  std::map<LONG_PTR, StringObject> dropped;
  {
    CriticalSectionLock hold(lock);
    dropped.swap(entries);
  }
  return S_OK;
}

}  // namespace oxcore
