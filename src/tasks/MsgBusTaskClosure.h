// A closure that calls a bus handler's OnMsg on a GUI thread. It holds one
// reference on the handler, the parameter and the sender, and its own copies
// of both message ids; Filtered is the caller's and is written by OnMsg.
//
// The bus's own posted calls hold the handler's weak reference instead
// (CreateWeak): a handler released by its owner while calls for it wait in
// the window's queue dies then, as it would were it called directly, and the
// calls still queued for it are skipped. Otherwise each queued call would
// keep it alive into the next dispatch, which would queue another.
#ifndef OXCORE_TASKS_MSGBUSTASKCLOSURE_H
#define OXCORE_TASKS_MSGBUSTASKCLOSURE_H

#include <windows.h>
#include <oleauto.h>

#include <memory>

#include "OxCoreLib.h"
#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"
#include "tasks/SimpleTaskClosure.h"

namespace oxcore {

class msgbus_task_closure final : public simple_task_closure {
 public:
  // Null when a message id could not be copied (no memory).
  static msgbus_task_closure* Create(IMsgHandler* handler, BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter,
                                     IUnknown* Sender, VARIANT_BOOL* Filtered);
  // The same, holding weak instead of a handler; null also for a null weak.
  static msgbus_task_closure* CreateWeak(IWeakRef* weak, BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter,
                                         IUnknown* Sender, VARIANT_BOOL* Filtered);
  ~msgbus_task_closure() override = default;
  // Calls OnMsg when there is a handler (with a weak reference: when it
  // still yields one); its HRESULT is not looked at.
  void Run() override;

 private:
  msgbus_task_closure() = default;

  comkit::ComPtr<IMsgHandler> handler_;
  comkit::ComPtr<IWeakRef> weak_;
  comkit::Bstr regMsgId_;
  comkit::Bstr msgId_;
  comkit::ComPtr<IUnknown> parameter_;
  comkit::ComPtr<IUnknown> sender_;
  VARIANT_BOOL* filtered_ = nullptr;
};

// Posts to window (the main GUI window) a call holding weak, for the bus's
// posted user-interface delivery. False, with nothing queued, as
// queue_msgbus_task answers it for a posted call, or when weak is null.
bool PostWeakMsgBusTask(IWeakRef* weak, BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter, IUnknown* Sender,
                        VARIANT_BOOL* Filtered, HWND window);

}  // namespace oxcore

#endif  // OXCORE_TASKS_MSGBUSTASKCLOSURE_H
