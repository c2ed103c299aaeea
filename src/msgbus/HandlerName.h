// The class name of a handler object for the bus trace: the most-derived
// class as run-time type information names it, demangled and widened with
// the ANSI code page.
//
// The object may come from any compiler. Its type information is only read
// after checking that every address on the way is readable memory and that
// the type information object belongs to a loaded module, and the reading
// runs under a structured-exception guard; whatever does not hold up gives
// kUnknownHandlerName.
#ifndef OXCORE_MSGBUS_HANDLERNAME_H
#define OXCORE_MSGBUS_HANDLERNAME_H

#include <string>

namespace oxcore {

extern const wchar_t kUnknownHandlerName[];

std::wstring HandlerClassName(const void* object);

}  // namespace oxcore

#endif  // OXCORE_MSGBUS_HANDLERNAME_H
