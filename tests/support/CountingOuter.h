// An outer object for aggregation tests: answers IUnknown itself, hands every
// other interface to its inner object and counts its references, which the
// inner object forwards to it. It lives on the test's stack and never deletes
// itself; refs starts at the test's own reference.
#ifndef OX_TESTS_COUNTINGOUTER_H
#define OX_TESTS_COUNTINGOUTER_H

#include <windows.h>
#include <unknwn.h>

namespace oxtest {

class CountingOuter final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(iid, ppv) : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }

  IUnknown* inner = nullptr;  // the aggregated object's own unknown
  LONG refs = 1;
};

}  // namespace oxtest

#endif  // OX_TESTS_COUNTINGOUTER_H
