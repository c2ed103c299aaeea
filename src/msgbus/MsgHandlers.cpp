#include "msgbus/MsgHandlers.h"

#include <new>
#include <utility>

namespace oxcore {

MsgHandlers::MsgHandlers(std::wstring id)
    : MsgId(std::move(id)), MsgIdBstr(SysAllocStringLen(MsgId.data(), static_cast<UINT>(MsgId.size()))) {
  if (!MsgIdBstr) throw std::bad_alloc();
}

MsgHandlers::~MsgHandlers() { SysFreeString(MsgIdBstr); }

HandlerRecord* MsgHandlers::FindLocked(IWeakRef* weak) {
  auto r = receiverIndex.find(weak);
  if (r != receiverIndex.end()) return &*r->second;
  auto f = filterIndex.find(weak);
  if (f != filterIndex.end()) return &*f->second;
  return nullptr;
}

HRESULT MsgHandlers::Add(IWeakRef* weak, IMsgHandler* handler, HandlerKind kind, bool top, HWND window,
                         bool synchronous) {
  CriticalSectionLock lock(entryLock);
  if (FindLocked(weak)) return E_INVALIDARG;
  auto& list = kind == HandlerKind::kFilter ? filters : receivers;
  auto& index = kind == HandlerKind::kFilter ? filterIndex : receiverIndex;
  HandlerRecord record;
  record.weak = weak;
  record.window = window;
  record.synchronous = synchronous;
  if (handler) {
    record.own = CWeakRef::FromInterface(weak);
    if (record.own) record.handler = handler;
  }
  auto at = list.insert(top ? list.begin() : list.end(), std::move(record));
  try {
    index.emplace(weak, at);
  } catch (...) {
    list.erase(at);
    throw;
  }
  CountLocked();
  return S_OK;
}

bool MsgHandlers::Remove(IWeakRef* weak) {
  CriticalSectionLock lock(entryLock);
  // The record's weak reference is released after both containers are
  // consistent again.
  comkit::ComPtr<IWeakRef> dropped;
  auto r = receiverIndex.find(weak);
  if (r != receiverIndex.end()) {
    dropped = std::move(r->second->weak);
    receivers.erase(r->second);
    receiverIndex.erase(r);
    CountLocked();
    return true;
  }
  auto f = filterIndex.find(weak);
  if (f != filterIndex.end()) {
    dropped = std::move(f->second->weak);
    filters.erase(f->second);
    filterIndex.erase(f);
    CountLocked();
    return true;
  }
  return false;
}

HRESULT MsgHandlers::SetEnabled(IWeakRef* weak, bool enabled) {
  CriticalSectionLock lock(entryLock);
  HandlerRecord* record = FindLocked(weak);
  if (!record) return E_INVALIDARG;
  record->enabled = enabled;
  return S_OK;
}

HRESULT MsgHandlers::GetEnabled(IWeakRef* weak, bool* enabled) {
  CriticalSectionLock lock(entryLock);
  HandlerRecord* record = FindLocked(weak);
  if (!record) return E_INVALIDARG;
  *enabled = record->enabled;
  return S_OK;
}

void MsgHandlers::SnapshotHandlers(HandlerKind kind, HandlerSnapshot* out) {
  out->clear();
  if ((kind == HandlerKind::kFilter ? filterCount : receiverCount).load() == 0) return;
  auto& list = kind == HandlerKind::kFilter ? filters : receivers;
  auto& index = kind == HandlerKind::kFilter ? filterIndex : receiverIndex;
  CriticalSectionLock lock(entryLock);
  // References of disabled handlers and of purged records are let go after
  // the walk: a release may run a destructor that unregisters handlers of
  // this very list, which must not pull the walk's iterator away.
  std::vector<comkit::ComPtr<IMsgHandler>> laterHandlers;
  std::vector<comkit::ComPtr<IWeakRef>> laterWeak;
  bool purged = false;
  for (auto it = list.begin(); it != list.end();) {
    comkit::ComPtr<IMsgHandler> strong;
    if (it->handler) {
      // The count raised is the reference the snapshot hands on.
      if (it->own->TryAddStrongRef()) strong.Attach(it->handler);
    } else {
      HRESULT hr = it->weak->GetStrongRef(IID_IMsgHandler, strong.ReceiveVoid());
      if (FAILED(hr)) strong.Reset();
    }
    if (strong) {
      if (it->enabled) out->push_back(HandlerCall{std::move(strong), it->window, it->synchronous});
      else laterHandlers.push_back(std::move(strong));
      ++it;
      continue;
    }
    // The handler has died: its record goes.
    index.erase(it->weak.Get());
    laterWeak.push_back(std::move(it->weak));
    it = list.erase(it);
    purged = true;
  }
  // The counts are atomics whose stores are locked operations: written only
  // when they change.
  if (purged) CountLocked();
}

}  // namespace oxcore
