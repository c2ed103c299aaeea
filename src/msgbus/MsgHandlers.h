// CMsgBus::MsgHandlers: the handlers registered under one message id.
//
// Entries are held by shared pointer: a dispatch that copied the pointer
// keeps using the entry after UnregHandler has dropped it from the table.
//
// Locking: the entry lock guards the two lists and their indexes and is held
// only while they are read or changed. It is re-entrant. The only lock ever
// taken inside it is the bus's table lock (UnregHandler dropping an emptied
// entry).
//
// No code of a handler or of another module's weak reference runs under the
// entry lock or the table lock: no Release, GetStrongRef, GetWeakRef,
// QueryInterface or destructor. A handler's destructor may unregister it or
// others from any id, which takes that id's entry lock; run under a lock of
// ours, two threads doing so for two ids would take the two entry locks in
// opposite orders and hang. So every reference a locked step lets go of is
// moved out and released after the lock is left, and the strong reference
// of a handler held through another module's weak reference is asked for
// after the lock is left. What remains under the lock is this module's own
// CWeakRef raising its count, and AddRef on a registered weak reference
// (kept across the unlocked part), which must neither block nor call back.
//
// The list sizes are mirrored in atomics written under the entry lock, so a
// dispatch skips an empty list without taking the lock; a registration
// racing with that read is seen by the next dispatch, as it would be had the
// snapshot been taken a moment earlier.
#ifndef OXCORE_MSGBUS_MSGHANDLERS_H
#define OXCORE_MSGBUS_MSGHANDLERS_H

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "OxCoreLib.h"
#include "comkit/ComPtr.h"
#include "base/CriticalSection.h"
#include "msgbus/InlineVector.h"
#include "weakref/WeakRef.h"

namespace oxcore {

// One registration.
struct HandlerRecord {
  comkit::ComPtr<IWeakRef> weak;
  bool enabled = true;
  HWND window = nullptr;  // non-null: called on the thread owning this window
  bool synchronous = false;
  // Set when weak is this module's CWeakRef whose target is handler itself:
  // a snapshot then raises the count itself and calls handler instead of
  // asking GetStrongRef. handler holds no reference; it is used only while a
  // raised count keeps the target alive.
  CWeakRef* own = nullptr;
  IMsgHandler* handler = nullptr;
};

// One element of a snapshot: a live, enabled handler with one reference.
struct HandlerCall {
  comkit::ComPtr<IMsgHandler> handler;
  HWND window = nullptr;
  bool synchronous = false;
  // Set for a call posted to a GUI thread: the closure queued there holds
  // this instead of the handler, so the queue never keeps a handler alive.
  comkit::ComPtr<IWeakRef> weak;
};

// Sized so that a dispatch to a usual entry allocates nothing.
using HandlerSnapshot = InlineVector<HandlerCall, 16>;

enum class HandlerKind { kFilter, kReceiver };

struct MsgHandlers {
  explicit MsgHandlers(std::wstring id);
  ~MsgHandlers();
  MsgHandlers(const MsgHandlers&) = delete;
  MsgHandlers& operator=(const MsgHandlers&) = delete;

  // The id as first registered; handed to handlers as RegMsgId. Kept as a
  // BSTR too, made once, so dispatch allocates nothing for it.
  const std::wstring MsgId;
  const BSTR MsgIdBstr;

  CriticalSection entryLock;
  std::list<HandlerRecord> filters;
  std::list<HandlerRecord> receivers;
  // Keyed by the weak reference's address; the record's position in its list.
  std::map<IWeakRef*, std::list<HandlerRecord>::iterator> filterIndex;
  std::map<IWeakRef*, std::list<HandlerRecord>::iterator> receiverIndex;

  std::atomic<size_t> filterCount{0};
  std::atomic<size_t> receiverCount{0};
  std::atomic<size_t> filterSweepAt{kFirstSweep};
  std::atomic<size_t> receiverSweepAt{kFirstSweep};

  // The operations below take the entry lock themselves.

  // E_INVALIDARG when weak is registered here already (as either kind).
  // handler: weak's target as IMsgHandler, or null; kept (uncounted) only
  // when weak is this module's CWeakRef.
  HRESULT Add(IWeakRef* weak, IMsgHandler* handler, HandlerKind kind, bool top, HWND window, bool synchronous);
  // Receivers first, then filters. True when a record was removed; the
  // record's weak reference moves to *dropped, for the caller to release
  // once it holds no lock of the bus.
  bool Remove(IWeakRef* weak, comkit::ComPtr<IWeakRef>* dropped);
  // E_INVALIDARG when weak is not registered here.
  HRESULT SetEnabled(IWeakRef* weak, bool enabled);
  HRESULT GetEnabled(IWeakRef* weak, bool* enabled);
  // Caller holds the entry lock.
  bool EmptyLocked() const { return filters.empty() && receivers.empty(); }

  // The live, enabled handlers of one list, in order; records of dead
  // handlers are dropped on the way. Takes the entry lock itself and must
  // be called without it: references it lets go of are released after it
  // left the lock.
  void SnapshotHandlers(HandlerKind kind, HandlerSnapshot* out);

  // A snapshot drops the records of handlers that died registered, but an
  // id seldom or never dispatched would keep them for good: a registration
  // that finds its list grown to the sweep mark takes a snapshot only to
  // drop them, and sets the mark to twice what is left, so that each
  // registration pays a constant share. Call without the entry lock.
  void SweepDeadIfDue(HandlerKind kind);

  static constexpr size_t kFirstSweep = 32;

 private:
  HandlerRecord* FindLocked(IWeakRef* weak);
  // Drops the records of the handlers behind dead, found dead after the
  // lock was left, unless their records went meanwhile.
  void PurgeDead(HandlerKind kind, const std::vector<comkit::ComPtr<IWeakRef>>& dead);
  void CountLocked() {
    filterCount.store(filters.size());
    receiverCount.store(receivers.size());
  }
};

}  // namespace oxcore

#endif  // OXCORE_MSGBUS_MSGHANDLERS_H
