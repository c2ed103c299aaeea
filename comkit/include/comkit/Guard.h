// The body of an interface method lets no exception out: exhausted memory
// answers E_OUTOFMEMORY, anything else E_UNEXPECTED. Helpers answering
// another kind of result use GuardedOr.
//
//   STDMETHODIMP CThing::Do(BSTR name) {
//     return comkit::Guarded([&]() -> HRESULT { ... });
//   }
#ifndef COMKIT_GUARD_H
#define COMKIT_GUARD_H

#include <windows.h>

#include <new>

namespace comkit {

template <class Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// The same for helpers that answer a plain value: failure is answered
// whatever was thrown.
template <class R, class Body>
R GuardedOr(R failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace comkit

#endif  // COMKIT_GUARD_H
