// The inside of the task subsystem, linked statically: the closure registry
// and its teardown, task messages naming live closures with a wrong cookie,
// failed posts, and the bus closure's copies and references.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "TasksTestSupport.h"
#include "comkit/ComPtr.h"
#include "tasks/GuiTaskMessage.h"
#include "tasks/MsgBusTaskClosure.h"
#include "tasks/TaskClosure.h"
#include "tasks/TaskExports.h"
#include "tasks/TaskRegistry.h"

using oxtest::Counter;
using oxtest::Sentinel;

namespace {

// One registry serves the whole executable: gtest calls SetUp before the first test and TearDown
// after the last. A test that shuts the registry down itself must therefore start it again before
// it ends, or later registrations fail.
class RegistryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { oxcore::TaskRegistry::Startup(); }
  void TearDown() override { oxcore::TaskRegistry::Shutdown(); }
};
// Runs during static initialisation, before the tests start. gtest takes ownership of the
// environment, so nothing here deletes it.
const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RegistryEnvironment());

// A closure that counts its runs and tells when it is destroyed.
class ProbeClosure final : public oxcore::simple_task_closure {
 public:
  // Both pointers are borrowed. The destructor writes through destroyed_, so the flags must
  // outlive the closure.
  ProbeClosure(int* runs, bool* destroyed) : runs_(runs), destroyed_(destroyed) {}
  ~ProbeClosure() override { *destroyed_ = true; }
  void Run() override { ++*runs_; }

 private:
  int* runs_;
  bool* destroyed_;
};

TEST(TaskRegistryTest, RegisterUnregisterAndLookUp) {
  int runs = 0;
  bool destroyed = false;
  // Stack closures will do here because none is delivered, so nothing tries to delete them. Both
  // must be unregistered before the scope ends, or the registry would keep the addresses of dead
  // objects.
  ProbeClosure a(&runs, &destroyed), b(&runs, &destroyed);
  using namespace oxcore::TaskRegistry;
  EXPECT_FALSE(IsRegistered(&a));
  EXPECT_FALSE(Register(nullptr));
  EXPECT_TRUE(Register(&a));
  EXPECT_TRUE(IsRegistered(&a));
  EXPECT_FALSE(IsRegistered(&b));
  EXPECT_TRUE(Register(&b));
  EXPECT_TRUE(Unregister(&a));
  EXPECT_FALSE(Unregister(&a)) << "taken out once only";
  EXPECT_FALSE(IsRegistered(&a));
  EXPECT_TRUE(IsRegistered(&b));
  EXPECT_TRUE(Unregister(&b));
}

TEST(TaskRegistryTest, NothingIsRegisteredAfterTeardown) {
  int runs = 0;
  bool destroyed = false;
  ProbeClosure a(&runs, &destroyed);
  using namespace oxcore::TaskRegistry;
  ASSERT_TRUE(Register(&a));
  // Shuts down with an entry still registered. From here until Startup, lookups, removals and new
  // registrations all answer false.
  Shutdown();
  EXPECT_FALSE(IsRegistered(&a));
  EXPECT_FALSE(Unregister(&a));
  EXPECT_FALSE(Register(&a));
  Startup();  // as a new load would
  // The restarted registry is empty: the entry from before Shutdown is not carried over, so the
  // same address can be registered afresh.
  EXPECT_FALSE(IsRegistered(&a));
  EXPECT_TRUE(Register(&a));
  EXPECT_TRUE(Unregister(&a));
}

// The main window of this executable's copy of the subsystem.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pump_ = new oxtest::PumpThread([] { return create_main_thread_window(); });
    ASSERT_NE(nullptr, pump_->Window());
  }
  static void TearDownTestSuite() { delete pump_; }
  static oxtest::PumpThread* pump_;
};
oxtest::PumpThread* WindowTest::pump_ = nullptr;

// A live, registered closure reached by messages with each kind of wParam.
TEST_F(WindowTest, OnlyTheRightCookieRunsARegisteredClosure) {
  int runs = 0;
  bool destroyed = false;
  // On the heap, because the message that is finally accepted destroys it. The test must not
  // delete it after that.
  auto* closure = new ProbeClosure(&runs, &destroyed);
  ASSERT_TRUE(oxcore::TaskRegistry::Register(closure));
  LPARAM address = reinterpret_cast<LPARAM>(closure);
  // The handler accepts a wParam only if XOR with the address yields GUI_TASK_COOKIE. The first
  // value here yields 0 (address ^ address), the second a different constant, the third the
  // address itself and the last its complement.
  const WPARAM wrong[] = {static_cast<WPARAM>(address), static_cast<WPARAM>(address) ^ 0x5E2A4C6C, 0,
                          ~static_cast<WPARAM>(0)};
  for (WPARAM wParam : wrong) {
    // A refused message also answers 0, so the result proves nothing by itself; the run count, the
    // flag and the registry do. SendMessageW returns only after the window procedure has finished,
    // so they can be read at once.
    EXPECT_EQ(0, SendMessageW(pump_->Window(), oxcore::WM_GUI_TASK, wParam, address));
    EXPECT_EQ(0, runs);
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(oxcore::TaskRegistry::IsRegistered(closure));
  }
  const WPARAM right = static_cast<WPARAM>(address) ^ oxcore::GUI_TASK_COOKIE;
  EXPECT_EQ(0, SendMessageW(pump_->Window(), oxcore::WM_GUI_TASK, right, address));
  EXPECT_EQ(1, runs);
  EXPECT_TRUE(destroyed);
  // The closure is already deleted; its pointer serves only as a key to look up.
  EXPECT_FALSE(oxcore::TaskRegistry::IsRegistered(closure));
}

TEST_F(WindowTest, SwitchOffLeavesARegisteredClosureAlone) {
  int runs = 0;
  bool destroyed = false;
  auto* closure = new ProbeClosure(&runs, &destroyed);
  ASSERT_TRUE(oxcore::TaskRegistry::Register(closure));
  LPARAM address = reinterpret_cast<LPARAM>(closure);
  EnableMsgBus(false);
  // Called directly, on the test's own thread. The answer -1 sets the switched-off case apart from
  // a wrong cookie, which gives 0, and here even the right cookie does not run the closure.
  EXPECT_EQ(-1, WndProc(pump_->Window(), oxcore::WM_GUI_TASK, address ^ oxcore::GUI_TASK_COOKIE, address));
  EnableMsgBus(true);
  EXPECT_EQ(0, runs);
  EXPECT_FALSE(destroyed);
  // Since the message was not taken, the closure still belongs to the test, which must unregister
  // and delete it.
  EXPECT_TRUE(oxcore::TaskRegistry::Unregister(closure));
  delete closure;
}

// The handle is read before `gone` is destroyed at the end of the scope, so the caller receives a
// window that no longer accepts posts.
HWND GoneWindow() {
  oxtest::PumpThread gone([] { return create_main_thread_window() ? oxtest::MakeForeignWindow() : nullptr; });
  return gone.Window();
}

TEST_F(WindowTest, AFailedPostDestroysTheClosure) {
  int runs = 0;
  bool destroyed = false;
  auto* closure = new ProbeClosure(&runs, &destroyed);
  // DeliverClosure takes ownership even when it fails: it unregisters and destroys the closure
  // without running it. Deleting it here would be a double free.
  EXPECT_FALSE(oxcore::DeliverClosure(closure, GoneWindow(), false));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(0, runs);
  EXPECT_FALSE(oxcore::TaskRegistry::IsRegistered(closure));
}

using Handler = comkit::Object<oxtest::CRecordingHandler>;

TEST_F(WindowTest, AFailedBusPostReleasesTheReferencesItHeld) {
  Handler* raw = nullptr;
  ASSERT_EQ(S_OK, Handler::CreateInstance(&raw));
  comkit::ComPtr<Handler> handler;
  handler.Attach(raw);
  // Measured rather than assumed, so the later checks depend only on differences from this count.
  const ULONG refs = oxtest::RefCount(handler.Get());
  // The same object acts as handler, parameter and sender, so its one count shows all three
  // references.
  IUnknown* unknown = static_cast<IMsgHandler*>(handler.Get());
  VARIANT_BOOL filtered = VARIANT_FALSE;
  BSTR id = SysAllocString(L"ox.test");
  oxcore::msgbus_task_closure* closure =
      oxcore::msgbus_task_closure::Create(handler.Get(), id, id, unknown, unknown, &filtered);
  SysFreeString(id);
  ASSERT_NE(nullptr, closure);
  EXPECT_EQ(refs + 3, oxtest::RefCount(handler.Get())) << "handler, parameter and sender";
  EXPECT_FALSE(oxcore::DeliverClosure(closure, GoneWindow(), false));
  EXPECT_EQ(refs, oxtest::RefCount(handler.Get()));
  EXPECT_EQ(0, handler->calls.Get());
}

TEST(MsgBusTaskClosureTest, CopiesTheIdsAndToleratesNulls) {
  Handler* raw = nullptr;
  ASSERT_EQ(S_OK, Handler::CreateInstance(&raw));
  comkit::ComPtr<Handler> handler;
  handler.Attach(raw);
  // The embedded null exposes a copy that stops at the terminator: it would hold 1 character
  // instead of 3.
  BSTR reg = SysAllocStringLen(L"a\0b", 3);
  VARIANT_BOOL filtered = VARIANT_FALSE;
  // Run is called directly and does not delete the closure, so the unique_ptr owns it. `filtered`
  // is written through the pointer during Run and must still exist then.
  std::unique_ptr<oxcore::msgbus_task_closure> closure(
      oxcore::msgbus_task_closure::Create(handler.Get(), reg, nullptr, nullptr, nullptr, &filtered));
  SysFreeString(reg);
  ASSERT_TRUE(closure);
  closure->Run();
  EXPECT_EQ(std::wstring(L"a\0b", 3), handler->regMsgId);
  EXPECT_EQ(L"(null)", handler->msgId);
  EXPECT_EQ(VARIANT_TRUE, filtered);
  // Create accepts a null handler, whereas CreateWeak returns null for a null weak reference.
  std::unique_ptr<oxcore::msgbus_task_closure> none(
      oxcore::msgbus_task_closure::Create(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(none);
  none->Run();  // no handler: nothing to call
  EXPECT_EQ(1, handler->calls.Get());
}

// Stands for a handler while `target` is set, as a weak reference does while
// its target lives.
class FakeWeakRef : public comkit::ObjectBase, public IWeakRef {
 public:
  COMKIT_INTERFACES(FakeWeakRef)
    COMKIT_INTERFACE(IWeakRef)
  COMKIT_END_INTERFACES()
  virtual ~FakeWeakRef() = default;
  STDMETHODIMP Initialize(ISupportWeakRef*, LONG**) override { return E_NOTIMPL; }
  STDMETHODIMP GetStrongRef(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // QueryInterface gives the caller a counted reference. With no target the result is a failure
    // code and a null pointer.
    return target ? target->QueryInterface(iid, ppv) : E_FAIL;
  }
  // Clearing it imitates the handler's death while the real object lives on, so its call count can
  // still be read.
  IMsgHandler* target = nullptr;  // not counted
};

// The bus's posted calls hold the weak reference only: the handler is taken
// when the call runs, and a handler gone by then is not called.
TEST(MsgBusTaskClosureTest, AWeakClosureCallsOnlyAHandlerStillAlive) {
  Handler* raw = nullptr;
  ASSERT_EQ(S_OK, Handler::CreateInstance(&raw));
  comkit::ComPtr<Handler> handler;
  handler.Attach(raw);
  comkit::ComPtr<IWeakRef> weak;
  ASSERT_EQ(S_OK, comkit::Object<FakeWeakRef>::Create(nullptr, IID_IWeakRef, weak.ReceiveVoid()));
  auto* fake = static_cast<FakeWeakRef*>(weak.Get());
  fake->target = handler.Get();
  const ULONG refs = oxtest::RefCount(handler.Get());
  BSTR id = SysAllocString(L"ox.weak");
  VARIANT_BOOL filtered = VARIANT_FALSE;
  // Both closures are made while the target is set, so they differ only in what the weak reference
  // yields when each one runs.
  std::unique_ptr<oxcore::msgbus_task_closure> alive(
      oxcore::msgbus_task_closure::CreateWeak(weak.Get(), id, id, nullptr, nullptr, &filtered));
  std::unique_ptr<oxcore::msgbus_task_closure> dead(
      oxcore::msgbus_task_closure::CreateWeak(weak.Get(), id, id, nullptr, nullptr, &filtered));
  SysFreeString(id);
  ASSERT_TRUE(alive && dead);
  EXPECT_EQ(refs, oxtest::RefCount(handler.Get())) << "a queued call holds no reference on the handler";
  alive->Run();
  EXPECT_EQ(1, handler->calls.Get());
  EXPECT_EQ(L"ox.weak", handler->msgId);
  // The strong reference taken for the call has been given back by the time Run returns.
  EXPECT_EQ(refs, oxtest::RefCount(handler.Get()));
  fake->target = nullptr;  // the handler "died"
  dead->Run();
  // Still 1, from `alive`: the second closure found no handler and made no call.
  EXPECT_EQ(1, handler->calls.Get());
  EXPECT_EQ(nullptr, oxcore::msgbus_task_closure::CreateWeak(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
