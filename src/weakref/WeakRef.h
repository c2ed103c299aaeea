// CWeakRef: a weak reference whose counter is its target's reference count.
//
// The target (an ISupportWeakRef object) counts its references in the
// counter this object owns, so the counter outlives the target and a holder
// can always tell whether the target still lives. A counter that reached
// zero is never raised again.
//
// Beyond the plain protocol: a weak reference initialised with a null target
// answers S_FALSE from GetStrongRef even while its counter is above zero.
//
// Holders inside this module (the bus) may skip the interface: FromInterface
// recognises a weak reference made by Create here, and TryAddStrongRef takes
// GetStrongRef's count without the target's QueryInterface and Release, so
// the count it raises is the holder's own reference. Any other IWeakRef
// (another module's, another maker's) is reached through its interface only.
#ifndef OXCORE_WEAKREF_WEAKREF_H
#define OXCORE_WEAKREF_WEAKREF_H

#include <windows.h>

#include "OxCoreLib.h"
#include "comkit/Object.h"

namespace oxcore {

class CWeakRef : public comkit::ObjectBase, public IWeakRef {
 public:
  COMKIT_INTERFACES(CWeakRef)
    COMKIT_INTERFACE(IWeakRef)
  COMKIT_END_INTERFACES()

  CWeakRef() = default;
  virtual ~CWeakRef() = default;
  CWeakRef(const CWeakRef&) = delete;
  CWeakRef& operator=(const CWeakRef&) = delete;

  // A new, uninitialised weak reference with one reference for the caller.
  static HRESULT Create(IWeakRef** ppWeakRef);
  // The CWeakRef behind weak when Create of this module made it, else null.
  // Reads only the interface's table pointer, so any IWeakRef may be asked.
  static CWeakRef* FromInterface(IWeakRef* weak);

  // Raises the strong count unless the target is unset or its count reached
  // zero. On true the caller owns one reference of the target, given back by
  // the target's Release; the target itself is not called here.
  bool TryAddStrongRef();
  // The object Initialize was given (null until then). The protocol lets
  // this pointer be used, uncounted, for as long as the count is above zero.
  ISupportWeakRef* Target() const { return target; }

  STDMETHODIMP Initialize(ISupportWeakRef* pSupportWeakRef, LONG** ppStrongRefCounter) override;
  STDMETHODIMP GetStrongRef(REFIID iid, void** ppvObject) override;

 private:
  ISupportWeakRef* volatile target = nullptr;  // not counted
  LONG strongCount = 0;
};

}  // namespace oxcore

#endif  // OXCORE_WEAKREF_WEAKREF_H
