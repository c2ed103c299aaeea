#include "weakref/WeakRef.h"

#include <atomic>

namespace oxcore {
namespace {

// The interface table of the weak references Create makes; null until the
// first one. Every object of one class of one module carries the same table
// pointer, and no object of another class or module can carry it.
std::atomic<const void*> g_ownTable{nullptr};

const void* TableOf(IWeakRef* weak) { return *reinterpret_cast<const void* const*>(weak); }

}  // namespace

HRESULT CWeakRef::Create(IWeakRef** ppWeakRef) {
  if (!ppWeakRef) return E_POINTER;
  *ppWeakRef = nullptr;
  HRESULT hr = comkit::Object<CWeakRef>::Create(nullptr, IID_IWeakRef, reinterpret_cast<void**>(ppWeakRef));
  if (SUCCEEDED(hr) && *ppWeakRef) g_ownTable.store(TableOf(*ppWeakRef), std::memory_order_release);
  return hr;
}

CWeakRef* CWeakRef::FromInterface(IWeakRef* weak) {
  if (!weak) return nullptr;
  const void* own = g_ownTable.load(std::memory_order_acquire);
  return own && TableOf(weak) == own ? static_cast<CWeakRef*>(weak) : nullptr;
}

STDMETHODIMP CWeakRef::Initialize(ISupportWeakRef* pSupportWeakRef, LONG** ppStrongRefCounter) {
  if (!ppStrongRefCounter) return E_POINTER;
  if (InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&target), pSupportWeakRef, nullptr))
    return S_FALSE;
  *ppStrongRefCounter = &strongCount;
  return S_OK;
}

bool CWeakRef::TryAddStrongRef() {
  if (!target) return false;
  // Never raises a count that reached zero. A plain read starts the
  // exchange; a failed exchange reports the value it found.
  LONG seen = *static_cast<volatile LONG*>(&strongCount);
  for (;;) {
    if (seen <= 0) return false;
    const LONG found = InterlockedCompareExchange(&strongCount, seen + 1, seen);
    if (found == seen) return true;
    seen = found;
  }
}

STDMETHODIMP CWeakRef::GetStrongRef(REFIID iid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  ISupportWeakRef* t = target;
  if (!t || !TryAddStrongRef()) return S_FALSE;
  HRESULT hr = t->QueryInterface(iid, ppvObject);
  t->Release();  // the temporary reference; on success the caller owns QueryInterface's
  return hr;
}

}  // namespace oxcore
