// Owning BSTR: freed on reset, moved but never copied.
#ifndef COMKIT_BSTR_H
#define COMKIT_BSTR_H

#include <windows.h>
#include <oleauto.h>

#include <string>

namespace comkit {

class Bstr {
 public:
  Bstr() = default;
  // A copy of s up to its first NUL; a null s stays null. Allocation failure
  // also leaves it null: callers that must tell the two apart check s.
  explicit Bstr(const wchar_t* s) : s_(s ? SysAllocString(s) : nullptr) {}
  // A copy of length characters (NULs included).
  Bstr(const wchar_t* s, UINT length) : s_(SysAllocStringLen(s, length)) {}
  explicit Bstr(const std::wstring& s) : Bstr(s.data(), static_cast<UINT>(s.size())) {}
  ~Bstr() { SysFreeString(s_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& o) noexcept : s_(o.Detach()) {}
  Bstr& operator=(Bstr&& o) noexcept {
    Attach(o.Detach());
    return *this;
  }

  void Reset() { Attach(nullptr); }
  // Takes over a string the caller owns.
  void Attach(BSTR s) {
    if (s_ != s) SysFreeString(s_);
    s_ = s;
  }
  BSTR Detach() {
    BSTR s = s_;
    s_ = nullptr;
    return s;
  }
  // For out parameters: frees the current string and exposes the slot.
  BSTR* Receive() {
    Reset();
    return &s_;
  }

  BSTR Get() const { return s_; }
  operator BSTR() const { return s_; }
  UINT Length() const { return SysStringLen(s_); }
  // The whole string, embedded NULs included; empty for null.
  std::wstring Str() const { return std::wstring(s_ ? s_ : L"", Length()); }

 private:
  BSTR s_ = nullptr;
};

}  // namespace comkit

#endif  // COMKIT_BSTR_H
