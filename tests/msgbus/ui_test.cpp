// User-interface delivery: handlers registered with bInThisUIThread run on
// the main GUI window's thread, synchronously or posted; filters always
// synchronously; nothing runs while the bus switch is off.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BusTestSupport.h"
#include "tasks/TaskExports.h"
#include "tasks/TaskRegistry.h"

namespace {

using bustest::Bstr;
using bustest::CallLog;
using comkit::ComPtr;
using Calls = std::vector<std::wstring>;

// The main GUI window, made once for the process on a thread that pumps its
// messages for the rest of the run (the window is never destroyed).
struct UiThread {
  DWORD id = 0;
  HWND window = nullptr;
};

DWORD WINAPI UiThreadMain(void* p) {
  auto* ui = static_cast<UiThread*>(p);
  HWND window = create_main_thread_window();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists
  InterlockedExchangePointer(reinterpret_cast<void**>(&ui->window), window);
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

const UiThread& Ui() {
  static UiThread ui;
  static bool started = [] {
    oxcore::TaskRegistry::Startup();  // OxCore.dll's load does this for its own copy
    HANDLE t = CreateThread(nullptr, 0, &UiThreadMain, &ui, 0, &ui.id);
    if (t) CloseHandle(t);
    bustest::WaitFor([] { return InterlockedCompareExchangePointer(reinterpret_cast<void**>(&ui.window), nullptr,
                                                                   nullptr) != nullptr; });
    return true;
  }();
  (void)started;
  return ui;
}

struct UiBus {
  UiBus() : bus(bustest::NewBus()) { ui = Ui(); }
  ComPtr<bustest::Recorder> Add(const wchar_t* name, const wchar_t* id, bool filter, bool ui, bool sync) {
    auto r = bustest::NewRecorder(name, &log);
    Bstr b(id);
    VARIANT_BOOL inUi = ui ? VARIANT_TRUE : VARIANT_FALSE, s = sync ? VARIANT_TRUE : VARIANT_FALSE;
    EXPECT_EQ(S_OK, filter ? bus->RegFilter(b, r.Get(), inUi, s) : bus->RegReceiver(b, r.Get(), inUi, s));
    return r;
  }
  UiThread ui;
  CallLog log;
  ComPtr<IMsgBus> bus;
};

TEST(MsgBusUi, SynchronousReceiversRunOnTheWindowsThreadBeforeSendMsgReturns) {
  UiBus b;
  ASSERT_NE(nullptr, b.ui.window);
  EXPECT_EQ(b.ui.window, gui_hwnd(0));
  auto direct = b.Add(L"D", L"ox.ui", false, false, false);
  auto ui = b.Add(L"U", L"ox.ui", false, true, true);
  auto sender = bustest::NewSender();
  Bstr id(L"ox.ui");
  b.bus->SendMsg(id, nullptr, static_cast<IMsgSenderNotify*>(sender.Get()));
  EXPECT_EQ((Calls{L"D:ox.ui:ox.ui", L"U:ox.ui:ox.ui"}), b.log.Calls());
  EXPECT_EQ(GetCurrentThreadId(), direct->lastThread);
  EXPECT_EQ(b.ui.id, ui->lastThread);
  ASSERT_EQ(1u, sender->notices.size());
  EXPECT_EQ(2, sender->notices[0].receivers);
}

TEST(MsgBusUi, PostedUiReceiversRunAfterSendMsgReturned) {
  UiBus b;
  auto ui = b.Add(L"U", L"ox.async", false, true, false);
  HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> waited{WAIT_FAILED};
  ui->action = [&] { waited = WaitForSingleObject(released, 10000); };
  auto sender = bustest::NewSender();
  Bstr id(L"ox.async");
  b.bus->SendMsg(id, nullptr, static_cast<IMsgSenderNotify*>(sender.Get()));
  // SendMsg came back while the handler, if it started, is still waiting.
  ASSERT_EQ(1u, sender->notices.size());
  EXPECT_EQ(1, sender->notices[0].receivers);
  SetEvent(released);
  ASSERT_TRUE(bustest::WaitFor([&] { return waited.load() != WAIT_FAILED; }));
  EXPECT_EQ(WAIT_OBJECT_0, waited.load());
  EXPECT_EQ(b.ui.id, ui->lastThread);
  CloseHandle(released);
}

TEST(MsgBusUi, UiFiltersAreAlwaysSynchronousAndCanStop) {
  for (bool sync : {false, true}) {
    UiBus b;
    auto f = b.Add(L"F", L"ox.f", true, true, sync);
    auto r = b.Add(L"R", L"ox.", false, false, false);
    f->writesResult = true;
    f->filtered = VARIANT_TRUE;
    auto sender = bustest::NewSender();
    Bstr id(L"ox.f");
    b.bus->SendMsg(id, nullptr, static_cast<IMsgSenderNotify*>(sender.Get()));
    EXPECT_EQ(Calls{L"F:ox.f:ox.f"}, b.log.Calls());
    EXPECT_EQ(b.ui.id, f->lastThread);
    ASSERT_EQ(1u, sender->notices.size());
    EXPECT_EQ(1, sender->notices[0].filters);
    EXPECT_EQ(VARIANT_TRUE, sender->notices[0].filtered);
  }
}

// Posted messages reach UI handlers from the queue thread, in order.
TEST(MsgBusUi, PostedMessagesToSynchronousUiReceivers) {
  UiBus b;
  auto ui = b.Add(L"U", L"ox.p", false, true, true);
  auto sender = bustest::NewSender();
  for (int i = 0; i < 5; ++i) {
    Bstr id(L"ox.p");
    b.bus->PostMsg(id, nullptr, static_cast<IMsgSenderNotify*>(sender.Get()), VARIANT_TRUE);
  }
  ASSERT_TRUE(bustest::WaitFor([&] {
    std::lock_guard<std::mutex> lock(sender->m);
    return sender->notices.size() == 5;
  }));
  EXPECT_EQ(5u, b.log.Calls().size());
  EXPECT_EQ(b.ui.id, ui->lastThread);
}

TEST(MsgBusUi, NothingRunsWhileTheBusIsSwitchedOff) {
  UiBus b;
  auto f = b.Add(L"F", L"ox.off", true, true, true);
  auto u = b.Add(L"U", L"ox.off", false, true, true);
  auto d = b.Add(L"D", L"ox.off", false, false, false);
  f->writesResult = true;
  f->filtered = VARIANT_TRUE;
  auto sender = bustest::NewSender();
  Bstr id(L"ox.off");
  ASSERT_TRUE(EnableMsgBus(false));
  b.bus->SendMsg(id, nullptr, static_cast<IMsgSenderNotify*>(sender.Get()));
  EXPECT_TRUE(!EnableMsgBus(true));
  // The UI filter was not called, so it stopped nothing; direct handlers ran.
  EXPECT_EQ(Calls{L"D:ox.off:ox.off"}, b.log.Calls());
  ASSERT_EQ(1u, sender->notices.size());
  EXPECT_EQ(1, sender->notices[0].filters);
  EXPECT_EQ(2, sender->notices[0].receivers);
  EXPECT_EQ(VARIANT_FALSE, sender->notices[0].filtered);
}

// A receiver that says when it dies.
class Mortal : public bustest::Recorder {
 public:
  Mortal(std::wstring name, CallLog* log, std::atomic<bool>* died) : Recorder(std::move(name), log), died_(died) {}
  ~Mortal() override { died_->store(true); }

 private:
  std::atomic<bool>* died_;
};

// Released by its owner while posted calls for it keep coming faster than
// the window's thread runs them, a posted UI receiver still dies: the calls
// waiting in the window's queue do not hold it. A receiver that stays
// registered meanwhile misses nothing.
TEST(MsgBusUi, AReleasedPostedUiReceiverDiesUnderSteadyPosts) {
  for (bustest::WeakRefSource source : {bustest::WeakRefSource::kCore, bustest::WeakRefSource::kOwn}) {
    UiBus b;
    Bstr id(L"ox.steady");
    std::atomic<bool> died{false};
    ComPtr<Mortal> doomed;
    ASSERT_EQ(S_OK, bustest::CreateHandlerWith(source, &doomed, L"D", &b.log, &died));
    ASSERT_EQ(S_OK, b.bus->RegReceiver(id, doomed.Get(), VARIANT_TRUE, VARIANT_FALSE));
    std::atomic<long> liveCalls{0};
    auto live = bustest::NewRecorder(L"L", &b.log, source);
    // Slower than the posts, so the window's queue never runs dry.
    live->action = [&] {
      ++liveCalls;
      Sleep(1);
    };
    ASSERT_EQ(S_OK, b.bus->RegReceiver(id, live.Get(), VARIANT_TRUE, VARIANT_FALSE));

    std::atomic<bool> stop{false};
    std::atomic<long> posted{0};
    std::thread publisher([&] {
      while (!stop.load()) {
        if (posted.load() - liveCalls.load() > 200) {  // a bounded backlog
          Sleep(1);
          continue;
        }
        if (b.bus->PostMsg(id, nullptr, nullptr, VARIANT_TRUE) == S_OK) ++posted;
      }
    });
    ASSERT_TRUE(bustest::WaitFor([&] { return liveCalls.load() > 100; }));
    doomed.Reset();
    const bool diedInTime = bustest::WaitFor([&] { return died.load(); }, 5000);
    stop = true;
    publisher.join();
    EXPECT_TRUE(diedInTime) << "the released receiver was kept alive by its queued calls";
    EXPECT_TRUE(bustest::WaitFor([&] { return liveCalls.load() == posted.load(); }))
        << liveCalls.load() << " of " << posted.load() << " posted messages reached the live receiver";
    EXPECT_EQ(b.ui.id, live->lastThread);
    b.bus->UnregHandler(id, live.Get());
  }
}

}  // namespace
