// Text helpers of oxreg: UTF-8 <-> UTF-16, GUID and result texts.
#ifndef OXREG_TEXT_H
#define OXREG_TEXT_H

#include <windows.h>

#include <string>

namespace oxreg {

std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& utf8);

// "{XXXXXXXX-XXXX-...}" as StringFromGUID2 writes it.
std::string GuidText(const GUID& guid);
// Braced GUID text only (CLSIDFromString would also take ProgIDs).
bool ParseGuid(const std::wstring& text, GUID* guid);

// "0x80040154 (Class not registered)": the code and the system's message for
// it when it has one.
std::string ResultText(HRESULT hr);
// The system's message for a Win32 error code, or "error N".
std::string ErrorText(DWORD error);
// "0xC0000005 (access violation)" for the usual exception codes.
std::string ExceptionText(DWORD code);

}  // namespace oxreg

#endif  // OXREG_TEXT_H
