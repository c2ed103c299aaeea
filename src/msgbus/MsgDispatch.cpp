// CMsgBus: publishing. SendMsg dispatches on the caller's thread, PostMsg
// through the bus's queue thread; both end in Dispatch.
#include <atomic>
#include <memory>
#include <new>
#include <utility>

#include "MsgSenderNotify.h"
#include "comkit/Guard.h"
#include "msgbus/AsyncQueue.h"
#include "msgbus/MsgBus.h"
#include "msgbus/MsgTrace.h"
#include "msgbus/UiDelivery.h"

namespace oxcore {
namespace {

// Numbers the dispatches of the whole process; the first is 100001.
std::atomic<LONG> g_messageCounter{100000};

struct Message {
  BSTR id;  // the MsgId handed to handlers
  IUnknown* parameter;
  IUnknown* sender;
  bool onBusThread;
  // Level 0 was on at the message's arrival. It is asked again before each
  // line only then: a message that arrived with it off is dispatched without
  // a line or a clock reading.
  bool traced;
};

HRESULT CallDirect(IMsgHandler* handler, BSTR regId, const Message& m, VARIANT_BOOL* result) {
  try {
    return handler->OnMsg(regId, m.id, m.parameter, m.sender, result);
  } catch (...) {
    // OnMsg must not throw; a handler that does counts as failed.
    return E_UNEXPECTED;
  }
}

// Runs one stage (the filters or the receivers of one entry) from its
// snapshot. Filters: true when one stopped the message.
bool RunStage(HandlerKind kind, BSTR regId, const Message& m, const HandlerSnapshot& snapshot, LONG* count) {
  if (snapshot.empty()) return false;
  const bool filters = kind == HandlerKind::kFilter;
  const LONG stage = g_messageCounter.load();
  const bool traced = m.traced;
  // One result for the whole stage: a handler that leaves it unwritten
  // leaves what the previous one wrote.
  VARIANT_BOOL result = VARIANT_FALSE;
  for (const HandlerCall& call : snapshot) {
    ++*count;
    IMsgHandler* handler = call.handler.Get();
    if (call.window) {
      const bool synchronous = filters || call.synchronous;
      if (!traced) {
        QueueUiCall(handler, call.weak.Get(), regId, m.id, m.parameter, m.sender, &result, call.window, synchronous);
      } else {
        if (zorlog::Logger* log = TraceLogger())
          TraceUiStart(log, stage, m.onBusThread, synchronous, call.window, regId, m.id, handler);
        const DWORD start = TraceTicks();
        QueueUiCall(handler, call.weak.Get(), regId, m.id, m.parameter, m.sender, &result, call.window, synchronous);
        if (zorlog::Logger* log = TraceLogger()) {
          const DWORD elapsed = ElapsedTicks(start, TraceTicks());
          TraceUiEnd(log, stage, m.onBusThread, synchronous, call.window, elapsed, regId, m.id, handler);
        }
      }
      if (filters && result) return true;
    } else {
      HRESULT hr;
      if (!traced) {
        hr = CallDirect(handler, regId, m, &result);
      } else {
        if (zorlog::Logger* log = TraceLogger()) TraceDirectStart(log, stage, regId, m.id, handler);
        const DWORD start = TraceTicks();
        hr = CallDirect(handler, regId, m, &result);
        if (zorlog::Logger* log = TraceLogger())
          TraceDirectEnd(log, stage, ElapsedTicks(start, TraceTicks()), regId, m.id, handler);
      }
      if (filters && SUCCEEDED(hr) && result) return true;
    }
  }
  return false;
}

BSTR CopyId(std::wstring_view id) {
  BSTR copy = SysAllocStringLen(id.data(), static_cast<UINT>(id.size()));
  if (!copy) throw std::bad_alloc();
  return copy;
}

}  // namespace

void CMsgBus::Dispatch(BSTR MsgId, bool ownCopy, IUnknown* Parameter, IUnknown* Sender, bool onBusThread) {
  const std::wstring_view id = MsgIdView(MsgId);
  const LONG number = ++g_messageCounter;
  LONG filterCount = 0;
  LONG receiverCount = 0;
  VARIANT_BOOL filtered = VARIANT_FALSE;
  // The MsgId handed to handlers and the sender: a copy of the bus's own.
  std::unique_ptr<OLECHAR, QueuedBstrFree> copy;
  // A publisher's BSTR that is exactly the id lives until SendMsg returns and
  // serves as it is; one with an embedded NUL is copied up to the NUL.
  BSTR msgId = (ownCopy || (MsgId && SysStringLen(MsgId) == id.size())) ? MsgId : nullptr;
  try {
    bool traced = false;
    if (zorlog::Logger* log = TraceLogger()) {
      traced = true;
      TraceArrival(log, number, onBusThread, MsgId, Sender, Parameter);
    }

    const std::shared_ptr<const Route> route = FindRoute(id);
    const std::shared_ptr<MsgHandlers>& exact = route->exact;
    const std::vector<std::shared_ptr<MsgHandlers>>& prefixes = route->prefixes;
    if (exact || !prefixes.empty()) {
      if (!msgId) {
        copy.reset(CopyId(id));
        msgId = copy.get();
      }
      const Message m{msgId, Parameter, Sender, onBusThread, traced};
      // One container for every stage of this dispatch.
      HandlerSnapshot snapshot;
      bool stopped = false;
      // Filters: the exact entry, then the prefixes, shortest first.
      if (exact) {
        exact->SnapshotHandlers(HandlerKind::kFilter, &snapshot);
        stopped = RunStage(HandlerKind::kFilter, msgId, m, snapshot, &filterCount);
        snapshot.clear();
      }
      for (size_t i = 0; i < prefixes.size() && !stopped; ++i) {
        prefixes[i]->SnapshotHandlers(HandlerKind::kFilter, &snapshot);
        stopped = RunStage(HandlerKind::kFilter, prefixes[i]->MsgIdBstr, m, snapshot, &filterCount);
        snapshot.clear();
      }
      if (stopped) {
        filtered = VARIANT_TRUE;
      } else {
        if (exact) {
          exact->SnapshotHandlers(HandlerKind::kReceiver, &snapshot);
          RunStage(HandlerKind::kReceiver, msgId, m, snapshot, &receiverCount);
          snapshot.clear();
        }
        for (const auto& entry : prefixes) {
          entry->SnapshotHandlers(HandlerKind::kReceiver, &snapshot);
          RunStage(HandlerKind::kReceiver, entry->MsgIdBstr, m, snapshot, &receiverCount);
          snapshot.clear();
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the dispatch ends here; the sender still hears of it.
  }

  if (!Sender) return;
  // What a failed query leaves in the slot is neither used nor released: a
  // careless sender may leave rubbish there.
  IMsgSenderNotify* queried = nullptr;
  if (FAILED(Sender->QueryInterface(IID_IMsgSenderNotify, reinterpret_cast<void**>(&queried))) || !queried) return;
  comkit::ComPtr<IMsgSenderNotify> notify;
  notify.Attach(queried);
  if (!msgId && !id.empty()) {
    copy.reset(SysAllocStringLen(id.data(), static_cast<UINT>(id.size())));
    msgId = copy.get();
  }
  try {
    notify->OnMsgDispatched(msgId, Parameter, filterCount, receiverCount, filtered);
  } catch (...) {
    // The result is ignored, and so is a sender that throws.
  }
}

STDMETHODIMP CMsgBus::SendMsg(BSTR MsgId, IUnknown* Parameter, IUnknown* Sender) {
  // Held until the dispatch has ended, whatever the handlers do.
  comkit::ComPtr<IUnknown> parameter(Parameter);
  comkit::ComPtr<IUnknown> sender(Sender);
  Dispatch(MsgId, false, Parameter, Sender, false);
  return S_OK;
}

STDMETHODIMP CMsgBus::PostMsg(BSTR MsgId, IUnknown* Parameter, IUnknown* Sender, VARIANT_BOOL /*Ordered*/) {
  // Every posted message goes through the one queue, in posting order.
  QueuedMsg msg;
  const std::wstring_view id = MsgIdView(MsgId);
  msg.MsgId.reset(SysAllocStringLen(id.data(), static_cast<UINT>(id.size())));
  if (!msg.MsgId) return E_OUTOFMEMORY;
  msg.Parameter = Parameter;
  msg.Sender = Sender;
  msg.busRef = static_cast<IMsgBus*>(this);
  msg.bus = this;
  return comkit::Guarded([&]() -> HRESULT {
    asyncQueue->Post(std::move(msg));
    return S_OK;
  });
}

}  // namespace oxcore
