#include "shared_buffer.h"

#include <new>

namespace xparam {

SharedText* SharedText::New(const XChar* text, size_t size) {
  static_assert(sizeof(SharedText) % alignof(XChar) == 0, "units follow the object");
  void* raw = ::operator new(sizeof(SharedText) + (size + 1) * sizeof(XChar));
  SharedText* t = new (raw) SharedText(size);
  std::char_traits<XChar>::copy(t->units(), text, size);
  t->units()[size] = XChar();
  return t;
}

void XPARAM_CALL SharedText::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    this->~SharedText();
    ::operator delete(static_cast<void*>(this));
  }
}

TextRef MakeText(const XChar* text, size_t size) { return TextRef(SharedText::New(text, size)); }

BytesRef MakeBytes(std::vector<unsigned char> bytes) { return BytesRef(new SharedBytes(std::move(bytes))); }

}  // namespace xparam
