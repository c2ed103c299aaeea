// A closure that calls a bus handler's OnMsg on a GUI thread. It holds one
// reference on the handler, the parameter and the sender, and its own copies
// of both message ids; Filtered is the caller's and is written by OnMsg.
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
  ~msgbus_task_closure() override = default;
  // Calls OnMsg when there is a handler; its HRESULT is not looked at.
  void Run() override;

 private:
  msgbus_task_closure() = default;

  comkit::ComPtr<IMsgHandler> handler_;
  comkit::Bstr regMsgId_;
  comkit::Bstr msgId_;
  comkit::ComPtr<IUnknown> parameter_;
  comkit::ComPtr<IUnknown> sender_;
  VARIANT_BOOL* filtered_ = nullptr;
};

}  // namespace oxcore

#endif  // OXCORE_TASKS_MSGBUSTASKCLOSURE_H
