// CXParamEnum: the enumerator over one XParam object's children.
#include "xparam/XParamEnum.h"

namespace oxcore {

// Walks one parent's children through IXParam calls alone, keeping a target and a cursor. A null
// cursor means the walk stands before the first child, so GetName and GetValue fail until Next
// succeeds. Reset returns to that state and keeps the lock.
HRESULT CXParamEnum::Create(IXParam* target, IXParamEnum** out) {
  comkit::Object<CXParamEnum>* e = nullptr;
  HRESULT hr = comkit::Object<CXParamEnum>::CreateInstance(&e);
  if (FAILED(hr)) return hr;
  e->target = target;
  target->LockIt();
  *out = static_cast<IXParamEnum*>(e);
  return S_OK;
}

void CXParamEnum::FinalRelease() {
  if (target) {
    target->UnlockIt();
    target.Reset();
  }
  cursor.Reset();
}

STDMETHODIMP CXParamEnum::GetName(BSTR* pbstrName) {
  if (!cursor) return E_FAIL;
  return cursor->GetName(pbstrName);
}

STDMETHODIMP CXParamEnum::GetValue(VARIANT* pVal) {
  if (!cursor) return E_FAIL;
  return cursor->get_Value(nullptr, pVal);
}

STDMETHODIMP CXParamEnum::Next(VARIANT_BOOL* pbEOF) {
  if (!pbEOF) return E_POINTER;
  *pbEOF = VARIANT_TRUE;
  if (!target) return E_FAIL;
  comkit::ComPtr<IXParam> next;
  HRESULT hr = cursor ? cursor->GetNextSibling(next.Receive()) : target->GetFirstChild(next.Receive());
  // GetNextSibling answers S_FALSE past the end, leaving the cursor in place: with children a and
  // b, a third Next reports EOF while GetName still reads b.
  if (hr != S_OK) return hr;
  cursor.Swap(next);
  *pbEOF = VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CXParamEnum::Reset() {
  cursor.Reset();
  return S_OK;
}

}  // namespace oxcore
