/*
 * Converts between UTF-8 and UTF-16 and puts GUIDs, HRESULTs, Win32 errors and exception codes
 * into text for the tool's messages. The result functions share two helpers, one that asks Windows
 * for a message and one that writes hexadecimal. Where a name or message is not known they leave
 * that part out, so the number is always shown.
 */
#include "Text.h"

#include <objbase.h>
#include <oleauto.h>
#include <winerror.h>

#include <cstdio>

namespace oxreg {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  // The first call only measures, the second fills. The length is passed explicitly, so no
  // terminator is counted and embedded nulls survive. A failed measurement gives an empty string.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], size);
  return out;
}

std::string GuidText(const GUID& guid) {
  // A braced GUID has 38 characters and a terminator, so 40 is enough.
  wchar_t buffer[40] = {};
  StringFromGUID2(guid, buffer, 40);
  return Utf8(buffer);
}

bool ParseGuid(const std::wstring& text, GUID* guid) {
  // 38 is 32 hex digits, 4 hyphens and 2 braces. Text without braces, or with blanks around it, is
  // refused before CLSIDFromString sees it.
  if (text.size() != 38 || text.front() != L'{' || text.back() != L'}') return false;
  return SUCCEEDED(CLSIDFromString(text.c_str(), guid));
}

namespace {

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer of its own in buffer, hence the cast of its
  // address, and LocalFree must release it. IGNORE_INSERTS leaves marks such as %1 as they are,
  // since no arguments are passed for them.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  // System messages end in a full stop and a line break; "Access is denied.\r\n" becomes "Access
  // is denied", which fits inside brackets.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  return Utf8(text);
}

// Pads to eight digits: 5 gives "0x00000005", ten characters that fit the buffer with their
// terminator.
std::string Hex(unsigned long value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", value);
  return buffer;
}

// Names of the results a component author meets most; the system's message
// table does not always know them (Wine has no text for most HRESULTs).
const char* ResultName(HRESULT hr) {
  switch (hr) {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    case E_FAIL: return "E_FAIL";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    case E_POINTER: return "E_POINTER";
    case E_INVALIDARG: return "E_INVALIDARG";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_UNEXPECTED: return "E_UNEXPECTED";
    case E_ACCESSDENIED: return "E_ACCESSDENIED";
    case CLASS_E_CLASSNOTAVAILABLE: return "CLASS_E_CLASSNOTAVAILABLE";
    case CLASS_E_NOAGGREGATION: return "CLASS_E_NOAGGREGATION";
    case REGDB_E_CLASSNOTREG: return "REGDB_E_CLASSNOTREG";
    case CO_E_DLLNOTFOUND: return "CO_E_DLLNOTFOUND";
    case TYPE_E_CANTLOADLIBRARY: return "TYPE_E_CANTLOADLIBRARY";
    case TYPE_E_ELEMENTNOTFOUND: return "TYPE_E_ELEMENTNOTFOUND";
    case TYPE_E_LIBNOTREGISTERED: return "TYPE_E_LIBNOTREGISTERED";
    case TYPE_E_INVDATAREAD: return "TYPE_E_INVDATAREAD";
    case TYPE_E_UNSUPFORMAT: return "TYPE_E_UNSUPFORMAT";
    // A null name tells ResultText to leave the name out.
    default: return nullptr;
  }
}

}  // namespace

// The name and the message are independent: E_NOINTERFACE always gives at least "0x80004002
// E_NOINTERFACE", and the message follows in brackets if the system has one.
std::string ResultText(HRESULT hr) {
  const char* name = ResultName(hr);
  std::string message = SystemMessage(static_cast<DWORD>(hr));
  std::string text = Hex(static_cast<unsigned long>(hr));
  if (name) text += std::string(" ") + name;
  if (!message.empty()) text += " (" + message + ")";
  return text;
}

// Error 126 gives the message followed by "(error 126)", or just "error 126" when there is no
// message.
std::string ErrorText(DWORD error) {
  std::string message = SystemMessage(error);
  return message.empty() ? "error " + std::to_string(error) : message + " (error " + std::to_string(error) + ")";
}

std::string ExceptionText(DWORD code) {
  const char* name = nullptr;
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: name = "access violation"; break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: name = "integer divide by zero"; break;
    case EXCEPTION_STACK_OVERFLOW: name = "stack overflow"; break;
    case EXCEPTION_ILLEGAL_INSTRUCTION: name = "illegal instruction"; break;
    case EXCEPTION_BREAKPOINT: name = "breakpoint"; break;
    default: break;
  }
  std::string text = Hex(code);
  return name ? text + " (" + name + ")" : text;
}

}  // namespace oxreg
