// Message bus handlers for component authors.
//
// The bus holds handlers through their weak references, so a handler is an
// object whose reference count lives in a weak reference obtained from the
// core. Derive from MsgHandlerBase, implement OnMsg and create the object
// with CreateMsgHandler:
//
//   class CLocaleWatcher : public oxcore::MsgHandlerBase {
//    public:
//     STDMETHODIMP OnMsg(BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter, IUnknown* Sender,
//                        VARIANT_BOOL* Filtered) override {
//       ...  // a filter sets *Filtered to VARIANT_TRUE to stop the message
//       return S_OK;
//     }
//   };
//
//   comkit::ComPtr<CLocaleWatcher> watcher;
//   oxcore::CreateMsgHandler(core, &watcher);
//   bus->RegReceiver(id, watcher.Get(), VARIANT_FALSE, VARIANT_FALSE);
//
// The bus never keeps the handler alive, not even while calls posted to the
// main GUI thread wait for it: when the last reference goes, the handler is
// gone, calls still waiting for it are skipped and the bus drops its
// registrations by itself. The last reference may go on a publishing thread
// in the middle of a dispatch; the destructor may still register and
// unregister handlers of any id, since the bus holds no lock then. OnMsg may
// run on any thread that publishes (or on the main GUI thread when the
// handler was registered for it) and must not let exceptions out.
//
// MsgHandlerBase must be the first (and only polymorphic) base of the class:
// its interface table is laid out from the start of the object.
#ifndef OXCORE_PUBLIC_MSGHANDLER_H
#define OXCORE_PUBLIC_MSGHANDLER_H

#include <windows.h>

#include "OxCoreLib.h"
#include "comkit/ComPtr.h"
#include "comkit/Object.h"
#include "comkit/WeakRefObject.h"

namespace oxcore {

class MsgHandlerBase : public comkit::ObjectBase, public IMsgHandler {
 public:
  COMKIT_INTERFACES(MsgHandlerBase)
    COMKIT_INTERFACE(IMsgHandler)
    COMKIT_INTERFACE(ISupportWeakRef)
  COMKIT_END_INTERFACES()

  MsgHandlerBase() = default;
  virtual ~MsgHandlerBase() = default;
  MsgHandlerBase(const MsgHandlerBase&) = delete;
  MsgHandlerBase& operator=(const MsgHandlerBase&) = delete;
};

// Creates a handler of class T (constructed with args) whose weak reference
// comes from core; *out receives it with one reference.
template <class T, class... Args>
HRESULT CreateMsgHandler(IOxCore* core, comkit::ComPtr<T>* out, Args&&... args) {
  if (!out) return E_POINTER;
  out->Reset();
  IMsgHandler* handler = nullptr;
  HRESULT hr = comkit::WeakRefObject<T>::Create(core, IID_IMsgHandler, reinterpret_cast<void**>(&handler),
                                                static_cast<Args&&>(args)...);
  if (FAILED(hr)) return hr;
  if (!handler) return E_FAIL;
  out->Attach(static_cast<T*>(handler));
  return S_OK;
}

}  // namespace oxcore

#endif  // OXCORE_PUBLIC_MSGHANDLER_H
