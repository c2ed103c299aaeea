// Tasks and bus calls sent and posted to the two GUI windows through
// OxCore.dll's exports: where they run, which windows are refused, forged
// task messages, and the bus switch.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "TasksDll.h"
#include "comkit/ComPtr.h"
#include "oxcore/OxTasks.h"

namespace ot = oxcore::tasks;
using oxtest::Counter;
using oxtest::Dll;
using oxtest::Eventually;
using oxtest::Sentinel;

namespace {

const wchar_t kMainClass[] = L"gui_thread{78111984-A5CA-4ce8-BAB4-658518F3F070}";
// XORed with a closure address to build the wParam of the forged task messages below; it must
// equal the runtime's own value, or the case with the right cookie would test the same refusal as
// the wrong one.
constexpr UINT_PTR kCookie = 0x5E2A4C6D;

enum class Target { kMain, kAssist };

HWND WindowOf(Target target) { return target == Target::kMain ? Dll().mainWindow : Dll().assistWindow; }
// The thread a task for this window must run on: the main window's is known from its PumpThread,
// the assist window's is asked of the system.
DWORD ThreadOf(Target target) {
  return target == Target::kMain ? Dll().mainThread->Id() : GetWindowThreadProcessId(Dll().assistWindow, nullptr);
}

struct GuiCase {
  const char* label;
  Target target;
  bool synchronous;
};

class GuiTaskTest : public ::testing::TestWithParam<GuiCase> {};

// The task records its thread and holds a copy of the sentinel's pointer. Once the test has
// dropped its own two references, Gone() can only become true when the runtime has destroyed its
// copy of the task.
TEST_P(GuiTaskTest, RunsOnceOnTheWindowsThreadAndFreesItsCopy) {
  const GuiCase& c = GetParam();
  Counter ran;
  std::atomic<DWORD> thread{0};
  Sentinel sentinel;
  auto keep = sentinel.Share();
  ASSERT_TRUE(ot::queue_gui_task(0, [&, keep] { thread = GetCurrentThreadId(); ran.Add(); }, WindowOf(c.target),
                                 c.synchronous));
  if (c.synchronous) {
    // Checked before any wait: for a sent task the count must already be 1 here, while a posted
    // one may still be in the queue.
    EXPECT_EQ(1, ran.Get()) << "a sent task has run when the call returns";
  }
  ASSERT_TRUE(ran.WaitFor(1));
  EXPECT_EQ(ThreadOf(c.target), thread.load());
  // Rules out a runtime that simply calls the task on the caller's thread.
  EXPECT_NE(GetCurrentThreadId(), thread.load());
  sentinel.Release();
  keep.reset();
  // Polled, because the runtime may free its copy a little after the task body has counted its
  // run.
  EXPECT_TRUE(Eventually([&] { return sentinel.Gone(); }));
  EXPECT_EQ(1, ran.Get());
}

INSTANTIATE_TEST_SUITE_P(Windows, GuiTaskTest,
                         ::testing::Values(GuiCase{"main_sent", Target::kMain, true},
                                           GuiCase{"main_posted", Target::kMain, false},
                                           GuiCase{"assist_sent", Target::kAssist, true},
                                           GuiCase{"assist_posted", Target::kAssist, false}),
                         [](const ::testing::TestParamInfo<GuiCase>& info) { return info.param.label; });

// The outer task is posted to get onto the main window's thread, and from there a second one is
// sent to the same window. That thread is busy in the outer task, so an inner task that waited for
// the message loop would never finish; it has to run inside the nested call.
TEST(GuiTaskTest, SentFromTheWindowsOwnThreadRunsAtOnce) {
  Counter done;
  bool innerRanBeforeReturn = false;
  DWORD innerThread = 0, outerThread = 0;
  ASSERT_TRUE(ot::queue_gui_task(0,
                                 [&] {
                                   outerThread = GetCurrentThreadId();
                                   bool innerRan = false;
                                   bool handed = ot::queue_gui_task(
                                       0, [&] { innerRan = true; innerThread = GetCurrentThreadId(); },
                                       Dll().mainWindow, true);
                                   innerRanBeforeReturn = handed && innerRan;
                                   // Must stay the last step: the test reads the plain locals
                                   // above as soon as the count reaches 1, and the counter's mutex
                                   // makes their values visible to it.
                                   done.Add();
                                 },
                                 Dll().mainWindow, false));
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_TRUE(innerRanBeforeReturn);
  EXPECT_EQ(outerThread, innerThread);
  EXPECT_EQ(Dll().mainThread->Id(), innerThread);
}

TEST(GuiTaskTest, AssistThreadIsASingleThreadedApartment) {
  // S_OK is not the expected answer, so a task that never ran would fail the test as well.
  HRESULT asked = S_OK;
  ASSERT_TRUE(ot::queue_gui_task(0,
                                 [&] {
                                   // COM answers RPC_E_CHANGED_MODE when the thread is already in
                                   // a single-threaded apartment. If the call succeeds instead, it
                                   // has to be balanced with CoUninitialize.
                                   asked = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                                   if (SUCCEEDED(asked)) CoUninitialize();
                                 },
                                 Dll().assistWindow, true));
  EXPECT_EQ(RPC_E_CHANGED_MODE, asked);
}

TEST(GuiWindowTest, NamesAndClassesAreTheRuntimes) {
  EXPECT_STREQ(kMainClass, ot::gui_clsname());
  EXPECT_EQ(Dll().mainWindow, ot::gui_hwnd());
  // The number passed does not change the answer: the same main window comes back as without one,
  // and the assist lookup takes an arbitrary 7 in the same way.
  EXPECT_EQ(Dll().mainWindow, ot::gui_hwnd(0x12345678));
  EXPECT_EQ(Dll().assistWindow, ot::gui_assist_hwnd(7));
  wchar_t text[64] = {};
  wchar_t expect[64] = {};
  GetWindowTextW(Dll().mainWindow, text, 64);
  // The process id is padded to eight lowercase hex digits, so process 4660 gives MTW#00001234.
  swprintf(expect, 64, L"MTW#%.8x", static_cast<unsigned>(GetCurrentProcessId()));
  EXPECT_STREQ(expect, text);
  GetWindowTextW(Dll().assistWindow, text, 64);
  swprintf(expect, 64, L"ATW#%.8x", static_cast<unsigned>(GetCurrentProcessId()));
  EXPECT_STREQ(expect, text);
  // Message-only windows, found where the runtime looks for them.
  EXPECT_EQ(Dll().mainWindow, FindWindowExW(HWND_MESSAGE, nullptr, kMainClass, nullptr));
}

TEST(GuiWindowTest, CreatingTheMainWindowAgainFindsTheFirst) {
  EXPECT_EQ(Dll().mainWindow, ot::create_main_thread_window());
  HWND again = nullptr;
  // Asked again from a second thread, since a window kept per thread would pass the check above
  // but not this one.
  std::thread other([&] { again = ot::create_main_thread_window(); });
  other.join();
  EXPECT_EQ(Dll().mainWindow, again);
  EXPECT_EQ(Dll().mainWindow, ot::gui_hwnd());
}

// Windows that take no task: the call is false, the task never runs and its
// copy is gone when the call returns.
struct RefusedCase {
  const char* label;
  // A function rather than a handle, so that the window is made when the test runs and not when
  // the parameters are listed.
  HWND (*window)();
  bool synchronous;
};

HWND NullWindow() { return nullptr; }
// The static owner is built on the first call, so the later callers share one window and one class
// registration. Its pump keeps running, which means a message wrongly sent there would be handled
// and not hang the test.
HWND ForeignWindow() {
  static oxtest::PumpThread* owner = new oxtest::PumpThread(&oxtest::MakeForeignWindow);  // lives for the run
  return owner->Window();
}
// A window of the main class that is not the runtime's main window: it ends
// with its thread, leaving a handle of the right class name behind.
HWND DestroyedMainClassWindow() {
  HWND window = nullptr;
  {
    // The constructor returns only after the window exists, so Window() is set. Leaving the block
    // posts WM_QUIT and joins the thread, and the system destroys the windows of a thread that
    // ends.
    oxtest::PumpThread gone([] {
      return CreateWindowExW(0, kMainClass, L"other", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    });
    window = gone.Window();
  }
  return window;
}

class RefusedWindowTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedWindowTest, QueueGuiTaskIsFalseAndRunsNothing) {
  const RefusedCase& c = GetParam();
  HWND window = c.window();
  bool ran = false;
  Sentinel sentinel;
  auto keep = sentinel.Share();
  EXPECT_FALSE(ot::queue_gui_task(0, [&ran, keep] { ran = true; }, window, c.synchronous));
  keep.reset();
  sentinel.Release();
  // Read once and not polled: a copy that the runtime still held after refusing would fail here.
  EXPECT_TRUE(sentinel.Gone());
  EXPECT_FALSE(ran);
}

INSTANTIATE_TEST_SUITE_P(Windows, RefusedWindowTest,
                         ::testing::Values(RefusedCase{"null_sent", &NullWindow, true},
                                           RefusedCase{"null_posted", &NullWindow, false},
                                           RefusedCase{"foreign_sent", &ForeignWindow, true},
                                           RefusedCase{"foreign_posted", &ForeignWindow, false},
                                           RefusedCase{"destroyed_sent", &DestroyedMainClassWindow, true},
                                           RefusedCase{"destroyed_posted", &DestroyedMainClassWindow, false}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.label; });

using Handler = comkit::Object<oxtest::CRecordingHandler>;

comkit::ComPtr<Handler> MakeHandler() {
  Handler* raw = nullptr;
  EXPECT_EQ(S_OK, Handler::CreateInstance(&raw));
  comkit::ComPtr<Handler> handler;
  handler.Attach(raw);
  return handler;
}

class BusTaskTest : public ::testing::TestWithParam<bool> {};

TEST_P(BusTaskTest, CallsOnMsgOnTheMainThreadAndReleasesWhatItHeld) {
  const bool synchronous = GetParam();
  comkit::ComPtr<Handler> handler = MakeHandler();
  comkit::ComPtr<Handler> parameter = MakeHandler();
  comkit::ComPtr<Handler> sender = MakeHandler();
  // Counts taken before the call serve as the baseline: references added for the queued call must
  // be given back, whatever the count was at the start.
  const ULONG handlerRefs = oxtest::RefCount(handler.Get());
  const ULONG parameterRefs = oxtest::RefCount(parameter.Get());
  // Ids are copied whole, embedded NUL included, and outlive the caller's.
  BSTR regId = SysAllocString(L"ox.test.");
  // The length is given because SysAllocString would stop at the embedded NUL: nine characters,
  // the NUL and the b make 11.
  BSTR msgId = SysAllocStringLen(L"ox.test.a\0b", 11);
  static VARIANT_BOOL filtered;  // a posted call writes it later
  filtered = VARIANT_FALSE;
  ASSERT_TRUE(ot::queue_msgbus_task(handler.Get(), regId, msgId, static_cast<IMsgHandler*>(parameter.Get()),
                                    static_cast<IMsgHandler*>(sender.Get()), &filtered, Dll().mainWindow,
                                    synchronous));
  // Freed before a posted call need have run, so the ids compared below can only be right if the
  // runtime made its own copies.
  SysFreeString(regId);
  SysFreeString(msgId);
  if (synchronous) {
    EXPECT_EQ(1, handler->calls.Get());
    EXPECT_EQ(VARIANT_TRUE, filtered);
  }
  ASSERT_TRUE(handler->calls.WaitFor(1));
  // The handler writes its filtered answer before it adds to calls, so the flag can be read once
  // the wait is over.
  EXPECT_EQ(VARIANT_TRUE, filtered);
  EXPECT_EQ(Dll().mainThread->Id(), handler->thread);
  EXPECT_EQ(L"ox.test.", handler->regMsgId);
  EXPECT_EQ(std::wstring(L"ox.test.a\0b", 11), handler->msgId);
  // The cast goes through IMsgHandler as in the call above, since an IUnknown reached through
  // another base of the object could have a different address.
  EXPECT_EQ(static_cast<IUnknown*>(static_cast<IMsgHandler*>(parameter.Get())), handler->parameter);
  EXPECT_EQ(static_cast<IUnknown*>(static_cast<IMsgHandler*>(sender.Get())), handler->sender);
  // Polled, because calls is raised inside OnMsg, before the runtime has had a chance to release
  // what it held for the call.
  EXPECT_TRUE(Eventually([&] { return oxtest::RefCount(handler.Get()) == handlerRefs; }));
  EXPECT_TRUE(Eventually([&] { return oxtest::RefCount(parameter.Get()) == parameterRefs; }));
}

INSTANTIATE_TEST_SUITE_P(Delivery, BusTaskTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "sent" : "posted");
                         });

// True means only that the call was handed over. With no handler to answer, the flag keeps the
// value the caller gave it.
TEST(BusTaskTest, NullHandlerIsHandedOverAndCallsNothing) {
  VARIANT_BOOL filtered = VARIANT_FALSE;
  EXPECT_TRUE(ot::queue_msgbus_task(nullptr, nullptr, nullptr, nullptr, nullptr, &filtered, Dll().mainWindow, true));
  EXPECT_EQ(VARIANT_FALSE, filtered);
}

TEST(BusTaskTest, OnlyTheMainWindowTakesBusCalls) {
  comkit::ComPtr<Handler> handler = MakeHandler();
  const ULONG refs = oxtest::RefCount(handler.Get());
  VARIANT_BOOL filtered = VARIANT_FALSE;
  for (bool synchronous : {true, false}) {
    // Three windows in two modes make six refusals. The null needs its cast because the elements
    // of a braced list in a range-for must share one type.
    for (HWND window : {Dll().assistWindow, ForeignWindow(), static_cast<HWND>(nullptr)}) {
      EXPECT_FALSE(ot::queue_msgbus_task(handler.Get(), nullptr, nullptr, nullptr, nullptr, &filtered, window,
                                         synchronous));
    }
  }
  // Anything that had been queued would have run by now on the assist thread.
  ASSERT_TRUE(ot::queue_gui_task(0, [] {}, Dll().assistWindow, true));
  EXPECT_EQ(0, handler->calls.Get());
  EXPECT_EQ(refs, oxtest::RefCount(handler.Get()));
}

// Task messages that this library did not make run nothing.
TEST(ForgedMessageTest, WrongCookieOrUnknownAddressRunsNothing) {
  // A fake closure: any call through its "vtable" would crash the test.
  alignas(16) static unsigned char fake[64];
  for (unsigned char& b : fake) b = 0xCC;
  LPARAM address = reinterpret_cast<LPARAM>(fake);
  const struct {
    const char* label;
    WPARAM wParam;
  } cases[] = {
      {"right_cookie_unknown_address", static_cast<WPARAM>(address) ^ kCookie},
      {"wrong_cookie", static_cast<WPARAM>(address) ^ (kCookie + 1)},
      {"no_cookie", static_cast<WPARAM>(address)},
  };
  // XORing wParam with the address gives the cookie back in the first case and 0x5E2A4C6E, one
  // more, in the second. The first therefore passes a cookie check and must be stopped because no
  // closure is known at that address. Each case is sent to the main window and posted to the
  // assist window, so both windows and both ways of arrival are covered.
  for (const auto& c : cases) {
    EXPECT_EQ(0, SendMessageW(Dll().mainWindow, ot::WM_GUI_TASK, c.wParam, address)) << c.label;
    EXPECT_TRUE(PostMessageW(Dll().assistWindow, ot::WM_GUI_TASK, c.wParam, address)) << c.label;
  }
  // The posted ones have been handled once a task posted after them has run.
  Counter after;
  ASSERT_TRUE(ot::queue_gui_task(0, [&] { after.Add(); }, Dll().assistWindow, false));
  EXPECT_TRUE(after.WaitFor(1));
  // An unchanged buffer shows that nothing wrote to the address as if it were a closure.
  for (unsigned char b : fake) EXPECT_EQ(0xCC, b);
}

// The bus switch gates the windows and bus calls; restored by the fixture.
class MsgBusSwitchTest : public ::testing::Test {
 protected:
  // The switch is shared by the whole process, so it is turned on again even when an assertion
  // ends a test early; left off, it would make later tests fail.
  void TearDown() override { ot::EnableMsgBus(true); }
};

// Each call returns the state it replaces: from on, switching off returns true, switching off
// again returns false, and switching on returns false because it was off.
TEST_F(MsgBusSwitchTest, ReportsThePreviousState) {
  EXPECT_TRUE(ot::IsMsgBusEnabled());
  EXPECT_TRUE(ot::EnableMsgBus(false));
  EXPECT_FALSE(ot::EnableMsgBus(false));
  EXPECT_FALSE(ot::IsMsgBusEnabled());
  EXPECT_FALSE(ot::EnableMsgBus(true));
  EXPECT_TRUE(ot::IsMsgBusEnabled());
}

TEST_F(MsgBusSwitchTest, OffRefusesBusCallsAndEveryWindowMessage) {
  auto wndProc = ot::Export<ot::WndProc_fn>("WndProc");
  ASSERT_NE(nullptr, wndProc);
  comkit::ComPtr<Handler> handler = MakeHandler();
  const ULONG refs = oxtest::RefCount(handler.Get());
  VARIANT_BOOL filtered = VARIANT_FALSE;
  // Calls the exported procedure directly on the test's thread. WM_NULL does nothing by itself, so
  // the change from 0 to -1 below comes from the switch alone.
  EXPECT_EQ(0, wndProc(Dll().mainWindow, WM_NULL, 0, 0));

  ot::EnableMsgBus(false);
  EXPECT_FALSE(ot::queue_msgbus_task(handler.Get(), nullptr, nullptr, nullptr, nullptr, &filtered, Dll().mainWindow,
                                     false));
  // A refused call must not keep a reference to the handler.
  EXPECT_EQ(refs, oxtest::RefCount(handler.Get()));
  EXPECT_EQ(-1, wndProc(Dll().mainWindow, WM_NULL, 0, 0));
  EXPECT_EQ(-1, SendMessageW(Dll().mainWindow, WM_NULL, 0, 0));

  // A posted task is handed over, refused when its message arrives, and its
  // closure stays registered: the task's copy is still alive.
  bool ran = false;
  Sentinel sentinel;
  auto keep = sentinel.Share();
  // Read before posting: the pump may dispatch the message at once, and a count taken afterwards
  // could already include it, leaving the wait below without a message to end it.
  const int before = Dll().mainThread->dispatched.Get();
  EXPECT_TRUE(ot::queue_gui_task(0, [&ran, keep] { ran = true; }, Dll().mainWindow, false));
  keep.reset();
  sentinel.Release();
  // The pump counts a message after DispatchMessageW returns, so the refusal is complete when the
  // wait ends and ran can be checked without polling.
  ASSERT_TRUE(Dll().mainThread->dispatched.WaitFor(before + 1));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(sentinel.Gone());

  ot::EnableMsgBus(true);
  EXPECT_EQ(0, handler->calls.Get());
}

}  // namespace
