// A message bus handler that calls a function: the window's receivers and
// filters are small closures over the window's state rather than one class
// each. The bus holds handlers weakly; whoever registers one keeps it.
#ifndef OX_DEMO_BUSHANDLER_H
#define OX_DEMO_BUSHANDLER_H

#include <windows.h>

#include <functional>
#include <string>

#include "OxCoreLib.h"
#include "oxcore/MsgHandler.h"

namespace demo {

// What a handler is told: the published id and its parameter (may be null).
using OnBusMsg = std::function<void(const std::wstring& id, IUnknown* parameter, VARIANT_BOOL* filtered)>;

class CBusHandler : public oxcore::MsgHandlerBase {
 public:
  explicit CBusHandler(OnBusMsg onMsg) : onMsg_(std::move(onMsg)) {}
  STDMETHODIMP OnMsg(BSTR, BSTR MsgId, IUnknown* Parameter, IUnknown*, VARIANT_BOOL* Filtered) override {
    try {
      onMsg_(std::wstring(MsgId ? MsgId : L""), Parameter, Filtered);
    } catch (...) {
      return E_FAIL;  // never past the bus
    }
    return S_OK;
  }

 private:
  OnBusMsg onMsg_;
};

}  // namespace demo

#endif  // OX_DEMO_BUSHANDLER_H
