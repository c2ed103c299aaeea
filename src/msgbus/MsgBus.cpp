// CMsgBus: construction and the handler table's methods.
#include "msgbus/MsgBus.h"

#include <cwchar>
#include <new>
#include <utility>

#include "comkit/Guard.h"
#include "msgbus/AsyncQueue.h"
#include "msgbus/MsgIdPrefixes.h"
#include "msgbus/MsgTrace.h"
#include "msgbus/UiDelivery.h"

namespace oxcore {

std::wstring_view MsgIdView(BSTR id) { return id ? std::wstring_view(id, std::wcslen(id)) : std::wstring_view(); }

namespace {

// The handler's identity: its weak reference. A GetWeakRef that succeeds
// without giving one leaves nothing to identify the handler by.
HRESULT WeakRefOf(IMsgHandler* handler, comkit::ComPtr<IWeakRef>* weak) {
  HRESULT hr = handler->GetWeakRef(weak->Receive());
  if (FAILED(hr)) return hr;
  return *weak ? S_OK : E_UNEXPECTED;
}

// The target's IMsgHandler when weak is this module's own weak reference
// and that interface is the very pointer the weak reference stands for,
// asked for once here so that dispatch need not. Null otherwise (dispatch
// then asks GetStrongRef every time): another pointer, such as a tear-off
// with a count of its own, may die while the target lives on. No reference
// is kept: the pointer is used only under a raised count.
IMsgHandler* OwnTargetOf(IWeakRef* weak) {
  CWeakRef* own = CWeakRef::FromInterface(weak);
  if (!own) return nullptr;
  comkit::ComPtr<IMsgHandler> strong;
  if (FAILED(weak->GetStrongRef(IID_IMsgHandler, strong.ReceiveVoid())) || !strong) return nullptr;
  return static_cast<ISupportWeakRef*>(strong.Get()) == own->Target() ? strong.Get() : nullptr;
}

}  // namespace

HRESULT CMsgBus::FinalConstruct() {
  asyncQueue = AsyncQueue::Start();
  if (!asyncQueue) {
    TraceQueueThreadFailed();
    return E_FAIL;
  }
  return S_OK;
}

CMsgBus::~CMsgBus() {
  if (asyncQueue) asyncQueue->Stop();
}

std::shared_ptr<MsgHandlers> CMsgBus::Find(std::wstring_view id) {
  CriticalSectionLock lock(tableLock);
  auto it = handlerTable.find(id);
  return it == handlerTable.end() ? nullptr : it->second;
}

void CMsgBus::CollectEntries(std::wstring_view id, std::shared_ptr<MsgHandlers>* exact,
                             std::vector<std::shared_ptr<MsgHandlers>>* prefixes) {
  std::wstring storage;
  const std::wstring_view base = PrefixBase(id, &storage);
  prefixes->clear();
  CriticalSectionLock lock(tableLock);
  auto it = handlerTable.find(id);
  *exact = it == handlerTable.end() ? nullptr : it->second;
  ForEachPrefix(base, [&](std::wstring_view prefix) {
    auto p = handlerTable.find(prefix);
    if (p != handlerTable.end() && p->second) prefixes->push_back(p->second);
  });
}

std::shared_ptr<const CMsgBus::Route> CMsgBus::FindRoute(std::wstring_view id) {
  CriticalSectionLock lock(tableLock);
  auto it = routeCache.find(id);
  if (it != routeCache.end()) return it->second;
  auto route = std::make_shared<Route>(id);
  CollectEntries(id, &route->exact, &route->prefixes);  // the lock is re-entrant
  if (routeCache.size() >= kRouteCacheLimit) routeCache.clear();
  try {
    routeCache.emplace(std::wstring_view(route->id), route);
  } catch (const std::bad_alloc&) {
    // Not cached: this message goes on with it all the same.
  }
  return route;
}

HRESULT CMsgBus::Register(BSTR id, IMsgHandler* handler, VARIANT_BOOL inThisUIThread, VARIANT_BOOL syncUIThread,
                          bool top, HandlerKind kind) {
  if (!handler) return E_POINTER;
  return comkit::Guarded([&]() -> HRESULT {
    comkit::ComPtr<IWeakRef> weak;
    HRESULT hr = WeakRefOf(handler, &weak);
    if (FAILED(hr)) return hr;
    IMsgHandler* const target = OwnTargetOf(weak.Get());
    const HWND window = inThisUIThread ? MainGuiWindow() : nullptr;
    const std::wstring_view key = MsgIdView(id);
    // A record taken back from a dropped entry; released with no lock held.
    comkit::ComPtr<IWeakRef> dropped;
    std::shared_ptr<MsgHandlers> entry;
    for (;;) {
      dropped.Reset();
      entry.reset();  // a dropped entry goes here, not under the table lock
      {
        CriticalSectionLock lock(tableLock);
        auto it = handlerTable.find(key);
        if (it != handlerTable.end()) {
          entry = it->second;
        } else {
          entry = std::make_shared<MsgHandlers>(std::wstring(key));
          routeCache.clear();
          handlerTable.emplace(std::wstring_view(entry->MsgId), entry);
        }
      }
      CriticalSectionLock entryLock(entry->entryLock);
      hr = entry->Add(weak.Get(), target, kind, top, window, syncUIThread != 0);
      if (FAILED(hr)) return hr;
      {
        // UnregHandler may have dropped the entry, emptied, between the
        // lookup and the add; then the record goes into a fresh one.
        CriticalSectionLock lock(tableLock);
        auto it = handlerTable.find(key);
        if (it != handlerTable.end() && it->second == entry) break;
      }
      entry->Remove(weak.Get(), &dropped);
    }
    // No lock of the bus is held here.
    entry->SweepDeadIfDue(kind);
    return S_OK;
  });
}

STDMETHODIMP CMsgBus::RegReceiver(BSTR MsgId, IMsgHandler* pReceiver, VARIANT_BOOL bInThisUIThread,
                                  VARIANT_BOOL bSyncUIThread) {
  return Register(MsgId, pReceiver, bInThisUIThread, bSyncUIThread, false, HandlerKind::kReceiver);
}

STDMETHODIMP CMsgBus::RegTopReceiver(BSTR MsgId, IMsgHandler* pReceiver, VARIANT_BOOL bInThisUIThread,
                                     VARIANT_BOOL bSyncUIThread) {
  return Register(MsgId, pReceiver, bInThisUIThread, bSyncUIThread, true, HandlerKind::kReceiver);
}

STDMETHODIMP CMsgBus::RegFilter(BSTR MsgId, IMsgHandler* pFilter, VARIANT_BOOL bInThisUIThread,
                                VARIANT_BOOL bSyncUIThread) {
  return Register(MsgId, pFilter, bInThisUIThread, bSyncUIThread, false, HandlerKind::kFilter);
}

STDMETHODIMP CMsgBus::RegTopFilter(BSTR MsgId, IMsgHandler* pFilter, VARIANT_BOOL bInThisUIThread,
                                   VARIANT_BOOL bSyncUIThread) {
  return Register(MsgId, pFilter, bInThisUIThread, bSyncUIThread, true, HandlerKind::kFilter);
}

STDMETHODIMP CMsgBus::UnregHandler(BSTR MsgId, IMsgHandler* pHandler) {
  if (!pHandler) return E_POINTER;
  comkit::ComPtr<IWeakRef> weak;
  HRESULT hr = WeakRefOf(pHandler, &weak);
  if (FAILED(hr)) return hr;
  const std::wstring_view key = MsgIdView(MsgId);
  std::shared_ptr<MsgHandlers> entry = Find(key);
  if (!entry) return S_OK;
  comkit::ComPtr<IWeakRef> dropped;  // released after the locks
  CriticalSectionLock entryLock(entry->entryLock);
  if (entry->Remove(weak.Get(), &dropped) && entry->EmptyLocked()) {
    CriticalSectionLock lock(tableLock);
    auto it = handlerTable.find(key);
    if (it != handlerTable.end() && it->second == entry) {
      routeCache.clear();
      handlerTable.erase(it);
    }
  }
  return S_OK;
}

STDMETHODIMP CMsgBus::SetHandlerEnabled(BSTR MsgId, IMsgHandler* pHandler, VARIANT_BOOL bEnabled) {
  if (!pHandler) return E_POINTER;
  comkit::ComPtr<IWeakRef> weak;
  HRESULT hr = WeakRefOf(pHandler, &weak);
  if (FAILED(hr)) return hr;
  std::shared_ptr<MsgHandlers> entry = Find(MsgIdView(MsgId));
  if (!entry) return E_INVALIDARG;
  // Only VARIANT_TRUE enables; any other value, 1 included, disables.
  return entry->SetEnabled(weak.Get(), bEnabled == VARIANT_TRUE);
}

STDMETHODIMP CMsgBus::GetHandlerEnabled(BSTR MsgId, IMsgHandler* pHandler, VARIANT_BOOL* bEnabled) {
  if (!pHandler || !bEnabled) return E_POINTER;
  comkit::ComPtr<IWeakRef> weak;
  HRESULT hr = WeakRefOf(pHandler, &weak);
  if (FAILED(hr)) return hr;
  std::shared_ptr<MsgHandlers> entry = Find(MsgIdView(MsgId));
  if (!entry) return E_INVALIDARG;
  bool enabled = false;
  hr = entry->GetEnabled(weak.Get(), &enabled);
  if (SUCCEEDED(hr)) *bEnabled = enabled ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

}  // namespace oxcore
