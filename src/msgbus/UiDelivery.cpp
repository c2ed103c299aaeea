#include "msgbus/UiDelivery.h"

namespace oxcore {

HWND MainGuiWindow() { return nullptr; }

bool QueueUiCall(IMsgHandler*, BSTR, BSTR, IUnknown*, IUnknown*, VARIANT_BOOL*, HWND, bool) { return false; }

}  // namespace oxcore
