#include "msgbus/MsgHandlers.h"

#include <algorithm>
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
    list.erase(at);  // holds no reference yet: nothing is released here
    throw;
  }
  at->weak = weak;
  CountLocked();
  return S_OK;
}

bool MsgHandlers::Remove(IWeakRef* weak, comkit::ComPtr<IWeakRef>* dropped) {
  CriticalSectionLock lock(entryLock);
  auto r = receiverIndex.find(weak);
  if (r != receiverIndex.end()) {
    *dropped = std::move(r->second->weak);
    receivers.erase(r->second);
    receiverIndex.erase(r);
    CountLocked();
    return true;
  }
  auto f = filterIndex.find(weak);
  if (f != filterIndex.end()) {
    *dropped = std::move(f->second->weak);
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

namespace {

// A record whose handler is reached through another module's weak reference:
// asked for once the entry lock is left.
struct PendingCall {
  comkit::ComPtr<IWeakRef> weak;
  size_t slot;  // its place in the snapshot; kDisabled when it has none
};
constexpr size_t kDisabled = static_cast<size_t>(-1);

}  // namespace

void MsgHandlers::SnapshotHandlers(HandlerKind kind, HandlerSnapshot* out) {
  out->clear();
  if ((kind == HandlerKind::kFilter ? filterCount : receiverCount).load() == 0) return;
  auto& list = kind == HandlerKind::kFilter ? filters : receivers;
  auto& index = kind == HandlerKind::kFilter ? filterIndex : receiverIndex;
  // Declared before the lock, so released after it is left: the references
  // of disabled handlers and of purged records. A release may run a
  // destructor that unregisters handlers of any id.
  std::vector<comkit::ComPtr<IMsgHandler>> laterHandlers;
  std::vector<comkit::ComPtr<IWeakRef>> laterWeak;
  InlineVector<PendingCall, 4> pending;
  {
    CriticalSectionLock lock(entryLock);
    bool purged = false;
    for (auto it = list.begin(); it != list.end();) {
      comkit::ComPtr<IWeakRef> posted;
      if (it->window && !it->synchronous && kind == HandlerKind::kReceiver) posted = it->weak;
      if (!it->handler) {
        // Its slot is filled, or dropped, once the lock is left.
        const size_t slot = it->enabled ? out->size() : kDisabled;
        if (it->enabled) out->push_back(HandlerCall{nullptr, it->window, it->synchronous, std::move(posted)});
        pending.push_back(PendingCall{it->weak, slot});
        ++it;
        continue;
      }
      comkit::ComPtr<IMsgHandler> strong;
      // The count raised is the reference the snapshot hands on.
      if (it->own->TryAddStrongRef()) strong.Attach(it->handler);
      if (strong) {
        if (it->enabled) out->push_back(HandlerCall{std::move(strong), it->window, it->synchronous, std::move(posted)});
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
    // The counts are atomics whose stores are locked operations: written
    // only when they change.
    if (purged) CountLocked();
  }
  if (pending.empty()) return;

  std::vector<comkit::ComPtr<IWeakRef>> dead;
  bool holes = false;
  for (PendingCall& p : pending) {
    comkit::ComPtr<IMsgHandler> strong;
    HRESULT hr = p.weak->GetStrongRef(IID_IMsgHandler, strong.ReceiveVoid());
    if (FAILED(hr)) strong.Reset();
    if (!strong) {
      holes = holes || p.slot != kDisabled;
      dead.push_back(std::move(p.weak));
    } else if (p.slot != kDisabled) {
      (*out)[p.slot].handler = std::move(strong);
    }
    // A disabled handler's reference goes here, with no lock held.
  }
  if (holes) {
    // The calls of dead handlers leave the snapshot; the rest keep their order.
    size_t kept = 0;
    for (size_t i = 0; i < out->size(); ++i) {
      if (!(*out)[i].handler) continue;
      if (kept != i) (*out)[kept] = std::move((*out)[i]);
      ++kept;
    }
    while (out->size() > kept) out->pop_back();
  }
  if (!dead.empty()) PurgeDead(kind, dead);
}

void MsgHandlers::SweepDeadIfDue(HandlerKind kind) {
  const bool filter = kind == HandlerKind::kFilter;
  const std::atomic<size_t>& count = filter ? filterCount : receiverCount;
  std::atomic<size_t>& due = filter ? filterSweepAt : receiverSweepAt;
  if (count.load() < due.load()) return;
  try {
    // The references to the live handlers go with `live`, no lock held.
    HandlerSnapshot live;
    SnapshotHandlers(kind, &live);
    due.store(std::max(kFirstSweep, 2 * count.load()));
  } catch (const std::bad_alloc&) {
    // The registration stands; a later one sweeps.
  }
}

void MsgHandlers::PurgeDead(HandlerKind kind, const std::vector<comkit::ComPtr<IWeakRef>>& dead) {
  auto& list = kind == HandlerKind::kFilter ? filters : receivers;
  auto& index = kind == HandlerKind::kFilter ? filterIndex : receiverIndex;
  std::vector<comkit::ComPtr<IWeakRef>> dropped;  // released after the lock
  dropped.reserve(dead.size());
  CriticalSectionLock lock(entryLock);
  for (const auto& weak : dead) {
    // Unregistered meanwhile, perhaps registered again: a weak reference
    // whose count reached zero never yields a handler again, so its record
    // goes whichever it is.
    auto it = index.find(weak.Get());
    if (it == index.end()) continue;
    dropped.push_back(std::move(it->second->weak));
    list.erase(it->second);
    index.erase(it);
  }
  CountLocked();
}

}  // namespace oxcore
