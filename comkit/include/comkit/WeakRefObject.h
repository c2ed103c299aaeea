// A COM object that can be held weakly: its reference count lives in a weak
// reference obtained from the core at creation.
//
//   class CHandler : public comkit::ObjectBase, public IMsgHandler, public ISupportWeakRef {
//    public:
//     COMKIT_INTERFACES(CHandler)
//       COMKIT_INTERFACE(IMsgHandler)
//       COMKIT_INTERFACE(ISupportWeakRef)
//     COMKIT_END_INTERFACES()
//     ...
//   };
//   comkit::WeakRefObject<CHandler>::Create(core, IID_IMsgHandler, &pv);
//
// The class lists ISupportWeakRef in its table; GetWeakRef, AddRef, Release
// and QueryInterface come from here. Not aggregatable. Header-only, so
// components can use it; they link the runtime's interface definitions.
#ifndef COMKIT_WEAKREFOBJECT_H
#define COMKIT_WEAKREFOBJECT_H

#include <windows.h>

#include <new>

#include "OxCoreLib.h"
#include "comkit/ComPtr.h"
#include "comkit/Object.h"

namespace comkit {

// As Object<T>, the module lock is the first base: it is taken before the
// class is constructed and given up only after the class's destructor has
// run, so the library cannot be unloaded under that destructor.
template <class T>
class WeakRefObject final : private ModuleLockHolder, public T {
 public:
  template <class... Args>
  static HRESULT Create(IOxCore* core, REFIID iid, void** ppv, Args&&... args) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!core) return E_POINTER;
    ComPtr<IWeakRef> weak;
    HRESULT hr = core->OxCreateWeakRef(weak.Receive());
    if (FAILED(hr)) return hr;
    if (!weak) return E_FAIL;
    return CreateWithWeakRef(weak.Get(), iid, ppv, static_cast<Args&&>(args)...);
  }

  // As Create, with a weak reference the caller obtained otherwise; it must
  // not be initialised yet (E_FAIL when its Initialize refuses).
  template <class... Args>
  static HRESULT CreateWithWeakRef(IWeakRef* weak, REFIID iid, void** ppv, Args&&... args) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!weak) return E_POINTER;
    WeakRefObject* obj = new (std::nothrow) WeakRefObject(weak, static_cast<Args&&>(args)...);
    if (!obj) return E_OUTOFMEMORY;
    HRESULT hr = weak->Initialize(static_cast<ISupportWeakRef*>(obj), &obj->count_);
    if (hr != S_OK || !obj->count_) {
      delete obj;  // never counted: nobody else can reach it
      return FAILED(hr) ? hr : E_FAIL;
    }
    InterlockedIncrement(obj->count_);  // the object's first reference is its own
    hr = obj->T::FinalConstruct();
    if (SUCCEEDED(hr)) hr = QueryInterfaceTable(static_cast<T*>(obj), T::InterfaceTable(), iid, ppv);
    obj->Release();
    return hr;
  }

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    // Table offsets are taken from T, which need not start the object.
    return QueryInterfaceTable(static_cast<T*>(this), T::InterfaceTable(), iid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(count_)); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG left = InterlockedDecrement(count_);
    if (left == 0) {
      this->T::FinalRelease();
      delete this;
    }
    return static_cast<ULONG>(left);
  }
  STDMETHODIMP GetWeakRef(IWeakRef** ppWeakRef) override {
    if (!ppWeakRef) return E_POINTER;
    weak_.CopyTo(ppWeakRef);
    return S_OK;
  }

 private:
  template <class... Args>
  explicit WeakRefObject(const ComPtr<IWeakRef>& weak, Args&&... args)
      : T(static_cast<Args&&>(args)...), weak_(weak) {}
  // The counter lives on in the weak reference for its holders.
  ~WeakRefObject() = default;

  ComPtr<IWeakRef> weak_;
  LONG* count_ = nullptr;
};

}  // namespace comkit

#endif  // COMKIT_WEAKREFOBJECT_H
