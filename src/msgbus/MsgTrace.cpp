/*
 * Formats the bus's trace lines and writes them to the logger the caller passes in. A handler call
 * gets a start line and an end line, each naming the handler through HandlerClassName; the caller
 * measures the elapsed time and hands it to the end line. The one piece of shared state is the
 * replaceable tick source behind TraceTicks.
 */
#include "msgbus/MsgTrace.h"

#include <atomic>
#include <cstdint>
#include <string>

#include "comkit/ComPtr.h"
#include "base/LogBinding.h"
#include "msgbus/HandlerName.h"

namespace oxcore {
namespace {

// Pointers print in full: eight hex digits on i686, sixteen on x86_64.
#ifdef _WIN64
#define OX_TRACE_PTR L"%.16I64x"
// Window handles print in upper-case hex, other pointers in lower case.
#define OX_TRACE_HWND L"%.16I64X"
using PtrArg = unsigned long long;
#else
#define OX_TRACE_PTR L"%.8x"
#define OX_TRACE_HWND L"%.8X"
using PtrArg = unsigned int;
#endif

// The order and width of the placeholders must match the arguments of the Write call in
// TraceArrival.
const wchar_t kArrival[] =
    L"BusMsg [%d] (%ws) arrived. MsgId: %s, Sender: 0x" OX_TRACE_PTR L", Param: 0x" OX_TRACE_PTR
    L", Param Detail:\n%s";
const wchar_t kUiStart[] =
    L"\t\t[%d] Exec[%s UI %s HWND:0x" OX_TRACE_HWND L"] start. RegMsgId: %s, MsgId: %s, Handler: \"%s\"";
const wchar_t kUiEnd[] =
    L"\t\t[%d] Exec[%s UI %s HWND:0x" OX_TRACE_HWND L"] end[%d ms].%s. RegMsgId: %s, MsgId: %s, Handler: \"%s\"";
const wchar_t kDirectStart[] = L"\t\t[%d] Exec[       ] start. RegMsgId: %s, MsgId: %s, Handler:\"%s\"";
const wchar_t kDirectEnd[] = L"\t\t[%d] Exec[       ] end[%d ms].%s. RegMsgId: %s, MsgId: %s, Handler: \"%s\"";

const wchar_t kSynchronous[] = L"\u540C\u6B65";
const wchar_t kAsynchronous[] = L"\u5F02\u6B65";

// Atomic because one thread may replace the source while others read it.
std::atomic<TickSource> g_ticks{nullptr};

// PtrArg has the width that the OX_TRACE formats read on each platform, so the two must change
// together.
PtrArg Ptr(const void* p) { return static_cast<PtrArg>(reinterpret_cast<uintptr_t>(p)); }
const wchar_t* Text(BSTR s) { return s ? s : L""; }
const wchar_t* BusMark(bool onBusThread) { return onBusThread ? L"~" : L""; }
const wchar_t* Mode(bool synchronous) { return synchronous ? kSynchronous : kAsynchronous; }
// The limit itself is not late: 10000 ms gives empty text, 10001 ms gives "TimeOut".
const wchar_t* TimeOutWord(DWORD elapsed) { return IsTimeOut(elapsed) ? L"TimeOut" : L""; }

}  // namespace

DWORD TraceTicks() {
  // Loaded once, so a reset to null between the test and the call cannot lead to calling null.
  TickSource source = g_ticks.load();
  return source ? source() : GetTickCount();
}

void SetTraceTickSource(TickSource source) { g_ticks.store(source); }

void TraceArrival(zorlog::Logger* logger, LONG number, bool onBusThread, BSTR id, IUnknown* sender,
                  IUnknown* parameter) {
  BSTR detail = nullptr;
  comkit::ComPtr<IXParam> xparam;
  // The pointer is tested as well as the result, in case a QueryInterface reports success but
  // hands out nothing.
  if (parameter && SUCCEEDED(parameter->QueryInterface(IID_IXParam, xparam.ReceiveVoid())) && xparam) {
    BSTR indent = SysAllocString(L"\t");
    BSTR crlf = SysAllocString(L"\r\n");
    // After a failure detail is nulled, so that whatever the call left there is neither logged nor
    // freed.
    if (indent && crlf && FAILED(xparam->ToXmlString(indent, crlf, &detail))) detail = nullptr;
    SysFreeString(indent);
    SysFreeString(crlf);
  }
  oxlog::Write(logger, oxlog::kTrace, kArrival, static_cast<int>(number),
               onBusThread ? L" ~~ Is BusThread " : L" Not BusThread ", Text(id), Ptr(sender), Ptr(parameter),
               static_cast<const wchar_t*>(detail));
  // SysFreeString accepts null, so the case without XML needs no branch.
  SysFreeString(detail);
}

void TraceUiStart(zorlog::Logger* logger, LONG stage, bool onBusThread, bool synchronous, HWND window, BSTR regId,
                  BSTR id, IMsgHandler* handler) {
  // Kept in a local so that the text behind c_str() outlives the Write call.
  std::wstring name = HandlerClassName(handler);
  oxlog::Write(logger, oxlog::kTrace, kUiStart, static_cast<int>(stage), BusMark(onBusThread), Mode(synchronous),
               Ptr(window), Text(regId), Text(id), name.c_str());
}

void TraceUiEnd(zorlog::Logger* logger, LONG stage, bool onBusThread, bool synchronous, HWND window, DWORD elapsed,
                BSTR regId, BSTR id, IMsgHandler* handler) {
  std::wstring name = HandlerClassName(handler);
  // A posted call is never late: its time is the posting's.
  oxlog::Write(logger, oxlog::kTrace, kUiEnd, static_cast<int>(stage), BusMark(onBusThread), Mode(synchronous),
               Ptr(window), static_cast<int>(elapsed), synchronous ? TimeOutWord(elapsed) : L"", Text(regId), Text(id),
               name.c_str());
}

void TraceDirectStart(zorlog::Logger* logger, LONG stage, BSTR regId, BSTR id, IMsgHandler* handler) {
  std::wstring name = HandlerClassName(handler);
  oxlog::Write(logger, oxlog::kTrace, kDirectStart, static_cast<int>(stage), Text(regId), Text(id), name.c_str());
}

void TraceDirectEnd(zorlog::Logger* logger, LONG stage, DWORD elapsed, BSTR regId, BSTR id, IMsgHandler* handler) {
  std::wstring name = HandlerClassName(handler);
  // The time-out check applies to every direct call; there is no posted form to exempt as in
  // TraceUiEnd.
  oxlog::Write(logger, oxlog::kTrace, kDirectEnd, static_cast<int>(stage), static_cast<int>(elapsed),
               TimeOutWord(elapsed), Text(regId), Text(id), name.c_str());
}

void TraceQueueThreadFailed() {
  // Takes the logger directly instead of through TraceLogger, so this failure line does not depend
  // on level 0 being enabled.
  oxlog::Write(oxlog::MsgBusLogger(), oxlog::kFailure, L"Async Queue Thread creation failed!!!");
}

}  // namespace oxcore
