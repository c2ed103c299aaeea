#include "msgbus/UiDelivery.h"

#include "tasks/MsgBusTaskClosure.h"
#include "tasks/TaskExports.h"

namespace oxcore {
namespace {

// Where posted calls write their result: the posting frame may be gone by
// the time the handler runs, and nobody reads a receiver's result.
VARIANT_BOOL g_postedResultSink = VARIANT_FALSE;

}  // namespace

HWND MainGuiWindow() { return gui_hwnd(0); }

bool QueueUiCall(IMsgHandler* handler, IWeakRef* weak, BSTR regId, BSTR id, IUnknown* parameter, IUnknown* sender,
                 VARIANT_BOOL* filtered, HWND window, bool synchronous) {
  if (!synchronous) {
    g_postedResultSink = VARIANT_FALSE;
    filtered = &g_postedResultSink;
    if (weak) return PostWeakMsgBusTask(weak, regId, id, parameter, sender, filtered, window);
  }
  return queue_msgbus_task(handler, regId, id, parameter, sender, filtered, window, synchronous);
}

}  // namespace oxcore
