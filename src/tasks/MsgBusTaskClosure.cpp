#include "tasks/MsgBusTaskClosure.h"

#include <new>

namespace oxcore {
namespace {

// A copy of the whole string (a BSTR may hold NUL characters); null stays null.
bool CopyBstr(BSTR text, comkit::Bstr* copy) {
  if (!text) return true;
  *copy = comkit::Bstr(text, SysStringLen(text));
  return copy->Get() != nullptr;
}

}  // namespace

msgbus_task_closure* msgbus_task_closure::Create(IMsgHandler* handler, BSTR RegMsgId, BSTR MsgId,
                                                 IUnknown* Parameter, IUnknown* Sender, VARIANT_BOOL* Filtered) {
  std::unique_ptr<msgbus_task_closure> closure(new (std::nothrow) msgbus_task_closure());
  if (!closure) return nullptr;
  if (!CopyBstr(RegMsgId, &closure->regMsgId_) || !CopyBstr(MsgId, &closure->msgId_)) return nullptr;
  closure->handler_ = handler;
  closure->parameter_ = Parameter;
  closure->sender_ = Sender;
  closure->filtered_ = Filtered;
  return closure.release();
}

msgbus_task_closure* msgbus_task_closure::CreateWeak(IWeakRef* weak, BSTR RegMsgId, BSTR MsgId,
                                                     IUnknown* Parameter, IUnknown* Sender,
                                                     VARIANT_BOOL* Filtered) {
  if (!weak) return nullptr;
  msgbus_task_closure* closure = Create(nullptr, RegMsgId, MsgId, Parameter, Sender, Filtered);
  if (closure) closure->weak_ = weak;
  return closure;
}

void msgbus_task_closure::Run() {
  if (handler_) {
    handler_->OnMsg(regMsgId_.Get(), msgId_.Get(), parameter_.Get(), sender_.Get(), filtered_);
    return;
  }
  if (!weak_) return;
  // A handler that died while the call waited is skipped; the bus drops its
  // record at the next dispatch that meets it.
  comkit::ComPtr<IMsgHandler> handler;
  if (FAILED(weak_->GetStrongRef(IID_IMsgHandler, handler.ReceiveVoid())) || !handler) return;
  handler->OnMsg(regMsgId_.Get(), msgId_.Get(), parameter_.Get(), sender_.Get(), filtered_);
}

}  // namespace oxcore
