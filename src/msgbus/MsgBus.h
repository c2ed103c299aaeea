// CMsgBus: the message bus. Components publish messages under dotted string
// ids; handlers subscribe to an id, or to a prefix ending in "." that takes
// every longer id, as filters (which may stop a message) or receivers.
//
// Handlers are held through their weak references only: the bus asks for a
// strong reference just before each call, and drops the records of handlers
// that died the next time a dispatch meets them.
//
// Locking (all re-entrant critical sections):
// - table lock: guards handlerTable and the route cache; held to find,
//   insert or erase an id, and to find or cache a route.
// - entry lock (one per MsgHandlers): guards that entry's lists and indexes.
//   The only nesting is entry lock, then table lock; no path takes an entry
//   lock while holding the table lock.
// - queue lock (AsyncQueue): held to append or take one posted message.
// No bus lock is held while code of a handler, a sender or another module's
// weak reference runs (OnMsg, GetWeakRef, GetStrongRef, a Release and the
// destructor it may run), so handlers may publish, register, unregister and
// disable from OnMsg and from their destructors: whatever a locked step
// lets go of is released after the lock is left (MsgHandlers.h).
//
// Choices of this implementation:
// - The handler table is keyed by views of the entries' own MsgId strings
//   (std::hash over the whole id), so lookups allocate nothing; an id keys
//   the table up to its first NUL character.
// - A registration racing with UnregHandler dropping the emptied entry of the
//   same id is never lost: after adding its record under the entry lock, it
//   checks under the table lock that the entry is still the table's, and
//   starts again with a fresh entry if it was dropped meanwhile.
// - SendMsg hands the publisher's own BSTR to the handlers when it is exactly
//   the id (it lives until SendMsg returns); a null id or one with an
//   embedded NUL is copied. Posted messages carry a copy made by PostMsg.
// - The queue thread is woken only by a post that finds the queue empty: it
//   drains the queue before it waits again.
// - A dispatch finds the entries of its id (exact and prefixes) through a
//   route cached per published id, so a repeated id costs one lookup and one
//   reference instead of one per entry. Every change of the handler table
//   empties the cache under the table lock, so a dispatch sees the same
//   entries as a fresh lookup would; at most 256 ids are cached (the cache
//   starts again empty when full).
// - A handler whose weak reference this module made (every weak reference
//   OxCreateWeakRef hands out) is reached at dispatch without GetStrongRef
//   when its IMsgHandler is the very object the weak reference stands for
//   (as with oxcore::MsgHandlerBase): the snapshot raises the weak
//   reference's count as GetStrongRef would and calls that pointer, found
//   once at registration. The handler sees the same calls, minus a
//   QueryInterface and a Release per dispatch. Any other handler (another
//   module's weak reference, an IMsgHandler apart from the weak reference's
//   target) is asked through GetStrongRef for every snapshot.
// - A receiver posted to the main GUI thread is queued with its weak
//   reference, not the handler: the call takes the handler when it runs and
//   is skipped if the handler died meanwhile. A handler released by its owner
//   thus dies while calls for it wait in the window's queue (the bus never
//   keeps a handler alive). Synchronous calls hold the handler, as the
//   dispatch waits for them anyway.
// - The message counter is atomic.
// - A Sender whose query for IMsgSenderNotify fails in any way is treated as
//   not providing it; whatever the failed query left in its out slot is
//   neither called nor released.
// - A handler whose class name cannot be read from run-time type information
//   (no type information, an object of another compiler) is traced as
//   "<unknown handler>".
// - Level 0 is asked once when a message arrives (its L1 line); only when it
//   was on then is it asked again before each of the message's lines. A
//   level switched on during a dispatch shows from the next message on; one
//   switched off is honoured at the next line.
// - Trace pointers: on i686 Sender, Param and HWND print as the formats give
//   them (eight hex digits); on x86_64 they print as sixteen hex digits, the
//   full pointer value.
// - A GetWeakRef that succeeds without giving a weak reference leaves the
//   handler without identity: the method answers E_UNEXPECTED.
// - A handler whose OnMsg throws (it must not) counts as having failed; the
//   dispatch goes on with the next handler. A sender's OnMsgDispatched that
//   throws is ignored like its result.
// - Allocation failures: registration answers E_OUTOFMEMORY; PostMsg answers
//   E_OUTOFMEMORY rather than S_OK for a message it could not queue; a
//   dispatch that runs out of memory ends early and still tells the sender.
#ifndef OXCORE_MSGBUS_MSGBUS_H
#define OXCORE_MSGBUS_MSGBUS_H

#include <windows.h>
#include <oleauto.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OxCoreLib.h"
#include "comkit/Dispatch.h"
#include "comkit/Object.h"
#include "base/CriticalSection.h"
#include "msgbus/MsgHandlers.h"

namespace oxcore {

class AsyncQueue;

class CMsgBus : public comkit::ObjectBase,
                public comkit::DispatchImpl<IMsgBus, &LIBID_OxCoreLib>,
                public comkit::SupportErrorInfoImpl<&IID_IMsgBus> {
 public:
  COMKIT_INTERFACES(CMsgBus)
    COMKIT_INTERFACE(IMsgBus)
    COMKIT_INTERFACE_AS(&IID_IDispatch, IMsgBus)
    COMKIT_INTERFACE(ISupportErrorInfo)
  COMKIT_END_INTERFACES()

  CMsgBus() = default;
  virtual ~CMsgBus();
  CMsgBus(const CMsgBus&) = delete;
  CMsgBus& operator=(const CMsgBus&) = delete;
  // Starts the queue thread; E_FAIL (and a level 4 line) when it cannot.
  HRESULT FinalConstruct();

  // IMsgBus
  STDMETHODIMP SendMsg(BSTR MsgId, IUnknown* Parameter, IUnknown* Sender) override;
  STDMETHODIMP PostMsg(BSTR MsgId, IUnknown* Parameter, IUnknown* Sender, VARIANT_BOOL Ordered) override;
  STDMETHODIMP RegReceiver(BSTR MsgId, IMsgHandler* pReceiver, VARIANT_BOOL bInThisUIThread,
                           VARIANT_BOOL bSyncUIThread) override;
  STDMETHODIMP RegTopReceiver(BSTR MsgId, IMsgHandler* pReceiver, VARIANT_BOOL bInThisUIThread,
                              VARIANT_BOOL bSyncUIThread) override;
  STDMETHODIMP RegFilter(BSTR MsgId, IMsgHandler* pFilter, VARIANT_BOOL bInThisUIThread,
                         VARIANT_BOOL bSyncUIThread) override;
  STDMETHODIMP RegTopFilter(BSTR MsgId, IMsgHandler* pFilter, VARIANT_BOOL bInThisUIThread,
                            VARIANT_BOOL bSyncUIThread) override;
  STDMETHODIMP UnregHandler(BSTR MsgId, IMsgHandler* pHandler) override;
  STDMETHODIMP SetHandlerEnabled(BSTR MsgId, IMsgHandler* pHandler, VARIANT_BOOL bEnabled) override;
  STDMETHODIMP GetHandlerEnabled(BSTR MsgId, IMsgHandler* pHandler, VARIANT_BOOL* bEnabled) override;

  // The table entries a published id reaches: the exact one (may be empty)
  // and those of its dotted prefixes, shortest first.
  void CollectEntries(std::wstring_view id, std::shared_ptr<MsgHandlers>* exact,
                      std::vector<std::shared_ptr<MsgHandlers>>* prefixes);

  // What a published id reaches, as CollectEntries gives it, kept for the
  // next message of that id until the handler table changes.
  struct Route {
    explicit Route(std::wstring_view publishedId) : id(publishedId) {}
    const std::wstring id;  // keys the route cache
    std::shared_ptr<MsgHandlers> exact;
    std::vector<std::shared_ptr<MsgHandlers>> prefixes;
  };
  // The route of id: from the cache, or collected and cached.
  std::shared_ptr<const Route> FindRoute(std::wstring_view id);

  // Runs one message through the filters and receivers of its entries and
  // tells the sender. ownCopy: MsgId is the bus's own BSTR, alive for the
  // call, rather than the publisher's.
  void Dispatch(BSTR MsgId, bool ownCopy, IUnknown* Parameter, IUnknown* Sender, bool onBusThread);

 private:
  HRESULT Register(BSTR id, IMsgHandler* handler, VARIANT_BOOL inThisUIThread, VARIANT_BOOL syncUIThread, bool top,
                   HandlerKind kind);
  // The entry of id, or null.
  std::shared_ptr<MsgHandlers> Find(std::wstring_view id);

  // Routes cached by published id; emptied on every insertion into or
  // erasure from handlerTable, and when it reaches kRouteCacheLimit ids. So
  // every entry a cached route holds is in the table too, and emptying the
  // cache under the table lock never destroys an entry there.
  static constexpr size_t kRouteCacheLimit = 256;
  std::unordered_map<std::wstring_view, std::shared_ptr<MsgHandlers>> handlerTable;
  std::unordered_map<std::wstring_view, std::shared_ptr<const Route>> routeCache;
  CriticalSection tableLock;
  // Owned by the queue thread once started; told to stop by the destructor.
  AsyncQueue* asyncQueue = nullptr;
};

// The id a BSTR stands for: empty for null, up to its first NUL otherwise.
std::wstring_view MsgIdView(BSTR id);

}  // namespace oxcore

#endif  // OXCORE_MSGBUS_MSGBUS_H
