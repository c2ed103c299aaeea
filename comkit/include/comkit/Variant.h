// Owning VARIANT: cleared on reset, moved but never copied.
#ifndef COMKIT_VARIANT_H
#define COMKIT_VARIANT_H

#include <windows.h>
#include <oleauto.h>

namespace comkit {

class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  Variant(Variant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      VariantClear(&v_);
      v_ = o.v_;
      VariantInit(&o.v_);
    }
    return *this;
  }

  void Reset() { VariantClear(&v_); }
  // For out parameters: clears the current value and exposes the slot.
  VARIANT* Receive() {
    VariantClear(&v_);
    return &v_;
  }
  // Hands the value over; this one is left empty.
  VARIANT Detach() {
    VARIANT v = v_;
    VariantInit(&v_);
    return v;
  }

  VARIANT* Get() { return &v_; }
  const VARIANT* Get() const { return &v_; }
  VARIANT* operator->() { return &v_; }
  const VARIANT* operator->() const { return &v_; }
  VARTYPE Type() const { return V_VT(&v_); }

 private:
  VARIANT v_;
};

}  // namespace comkit

#endif  // COMKIT_VARIANT_H
