// The bus trace: the lines the bus writes to the "msgbus" logger at level 0.
// Callers ask TraceLogger() right before each line and write it only when it
// gives a logger, so nothing is formatted (and no XML built) while level 0
// is off.
#ifndef OXCORE_MSGBUS_MSGTRACE_H
#define OXCORE_MSGBUS_MSGTRACE_H

#include <windows.h>
#include <oleauto.h>

#include "OxCoreLib.h"
#include "base/LogBinding.h"

namespace oxcore {

// Calls that took longer than this (in ms, not equal) are marked "TimeOut".
constexpr DWORD kTraceTimeOutMs = 10000;

// Milliseconds between two GetTickCount readings, across a wrap.
inline DWORD ElapsedTicks(DWORD start, DWORD end) { return end - start; }
inline bool IsTimeOut(DWORD elapsed) { return elapsed > kTraceTimeOutMs; }

// The tick source of the trace timings: GetTickCount unless a test put its
// own clock in place (null restores GetTickCount).
using TickSource = DWORD(WINAPI*)();
DWORD TraceTicks();
void SetTraceTickSource(TickSource source);

// The bus logger when level 0 is enabled at this moment, else null.
inline zorlog::Logger* TraceLogger() {
  zorlog::Logger* logger = oxlog::MsgBusLogger();
  return logger && logger->IsLevelEnabled(oxlog::kTrace) ? logger : nullptr;
}

// Each writes one line to logger (a TraceLogger() result).
// Arrival of a message (L1). The detail is Parameter's XML when it is an
// XParam.
void TraceArrival(zorlog::Logger* logger, LONG number, bool onBusThread, BSTR id, IUnknown* sender,
                  IUnknown* parameter);
// Before and after a call on a user-interface thread (L2, L3).
void TraceUiStart(zorlog::Logger* logger, LONG stage, bool onBusThread, bool synchronous, HWND window, BSTR regId,
                  BSTR id, IMsgHandler* handler);
void TraceUiEnd(zorlog::Logger* logger, LONG stage, bool onBusThread, bool synchronous, HWND window, DWORD elapsed,
                BSTR regId, BSTR id, IMsgHandler* handler);
// Before and after a direct call (L4, L5).
void TraceDirectStart(zorlog::Logger* logger, LONG stage, BSTR regId, BSTR id, IMsgHandler* handler);
void TraceDirectEnd(zorlog::Logger* logger, LONG stage, DWORD elapsed, BSTR regId, BSTR id, IMsgHandler* handler);

// Level 4 line when the queue thread cannot be started.
void TraceQueueThreadFailed();

}  // namespace oxcore

#endif  // OXCORE_MSGBUS_MSGTRACE_H
