// The bus's road to the main GUI window's thread: the window handlers
// registered for user-interface delivery are bound to, and the hand-over of
// one handler call to that window's thread.
#ifndef OXCORE_MSGBUS_UIDELIVERY_H
#define OXCORE_MSGBUS_UIDELIVERY_H

#include <windows.h>
#include <oleauto.h>

#include "OxCoreLib.h"

namespace oxcore {

// The main GUI window, or null while it does not exist.
HWND MainGuiWindow();

// Runs handler->OnMsg on window's thread: synchronously (returns once it has
// run) or posted. False when the call was not handed over (bus switch off,
// not the main GUI window). A posted call writes its result to a
// process-wide sink instead of filtered, and holds weak (the handler's weak
// reference) rather than the handler when weak is given.
bool QueueUiCall(IMsgHandler* handler, IWeakRef* weak, BSTR regId, BSTR id, IUnknown* parameter, IUnknown* sender,
                 VARIANT_BOOL* filtered, HWND window, bool synchronous);

}  // namespace oxcore

#endif  // OXCORE_MSGBUS_UIDELIVERY_H
