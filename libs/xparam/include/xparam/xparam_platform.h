// What xparam.h needs from the platform.
//
// On Windows, the SDK's own IUnknown/IDispatch and wchar_t text: this is the
// form OxCore and every caller of xparam.dll build against.
//
// Elsewhere, a minimal stand-in exists only so that the library's sources can
// be compiled natively for tools and fuzzing: text is char16_t (the same
// 16-bit units as Windows' wchar_t; a 4-byte wchar_t would change every
// length), the interfaces declare only what the library calls, and the
// calling convention is the platform's default. It is no binary interface.
#ifndef XPARAM_XPARAM_PLATFORM_H
#define XPARAM_XPARAM_PLATFORM_H

#ifdef _WIN32

#include <unknwn.h>
#include <oaidl.h>

#define XPARAM_CALL __stdcall

namespace xparam {
// One UTF-16 code unit.
using XChar = wchar_t;
}  // namespace xparam

#else  // !_WIN32

#include <cstdint>

#define XPARAM_CALL

typedef long HRESULT;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
typedef GUID IID;

inline constexpr IID IID_IUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
};

struct IDispatch : IUnknown {};

namespace xparam {
using XChar = char16_t;
}  // namespace xparam

#endif  // _WIN32

#endif  // XPARAM_XPARAM_PLATFORM_H
