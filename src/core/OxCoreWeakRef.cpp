// IOxCore::OxCreateWeakRef: a new, uninitialised weak reference.
#include "core/OxCore.h"
#include "weakref/WeakRef.h"

namespace oxcore {

STDMETHODIMP COxCore::OxCreateWeakRef(IWeakRef** ppWeakRef) { return CWeakRef::Create(ppWeakRef); }

}  // namespace oxcore
