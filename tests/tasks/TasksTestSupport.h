// What the task tests share: a thread that owns a window and pumps its
// messages, counters to wait on, a sentinel that tells when a task's copies
// are gone, and a bus handler that records its calls.
#ifndef OX_TESTS_TASKS_TASKSTESTSUPPORT_H
#define OX_TESTS_TASKS_TASKSTESTSUPPORT_H

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "OxCoreLib.h"
#include "comkit/Object.h"

namespace oxtest {

constexpr auto kWaitLimit = std::chrono::seconds(10);

// A count that tests wait on.
class Counter {
 public:
  void Add(int n = 1) {
    std::lock_guard<std::mutex> hold(mutex_);
    count_ += n;
    changed_.notify_all();
  }
  int Get() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return count_;
  }
  // True once the count has reached `target` (false after the limit).
  bool WaitFor(int target, std::chrono::milliseconds limit = kWaitLimit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [&] { return count_ >= target; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Polls `done` every few milliseconds until it holds or the limit passes,
// for states that announce no event (a task copy freed by the runtime).
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(5);
  }
  return true;
}

// A thread that makes a window with `make` and pumps messages until it is
// destroyed. `dispatched` counts the messages numbered `watched` that it has
// dispatched, so a test can tell that a posted message has been handled.
class PumpThread {
 public:
  explicit PumpThread(std::function<HWND()> make, UINT watched = 0) : watched_(watched) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, make, &ready] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue exists from here on
      id_ = GetCurrentThreadId();
      window_ = make();
      ready.set_value();
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (watched_ && msg.message == watched_) dispatched.Add();
      }
    });
    started.wait();
  }
  ~PumpThread() {
    PostThreadMessageW(id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  PumpThread(const PumpThread&) = delete;
  PumpThread& operator=(const PumpThread&) = delete;

  HWND Window() const { return window_; }
  DWORD Id() const { return id_; }
  Counter dispatched;

 private:
  UINT watched_;
  std::thread thread_;
  DWORD id_ = 0;
  HWND window_ = nullptr;
};

// Held by a task's captures: Gone() once every copy of the task is destroyed.
class Sentinel {
 public:
  Sentinel() : alive_(std::make_shared<int>(0)), watch_(alive_) {}
  std::shared_ptr<int> Share() const { return alive_; }
  // Drops the test's own reference; from then on only task copies hold it.
  void Release() { alive_.reset(); }
  bool Gone() const { return watch_.expired(); }

 private:
  std::shared_ptr<int> alive_;
  std::weak_ptr<int> watch_;
};

// A message-only window of a class the runtime does not own.
inline HWND MakeForeignWindow() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"ox_test_foreign_window";
  RegisterClassExW(&wc);
  return CreateWindowExW(0, wc.lpszClassName, L"foreign", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// A bus handler that records its calls and reports them as filtered.
class CRecordingHandler : public comkit::ObjectBase, public IMsgHandler {
 public:
  COMKIT_INTERFACES(CRecordingHandler)
    COMKIT_INTERFACE(IMsgHandler)
    COMKIT_INTERFACE_AS(&IID_ISupportWeakRef, IMsgHandler)
  COMKIT_END_INTERFACES()

  virtual ~CRecordingHandler() = default;
  STDMETHODIMP GetWeakRef(IWeakRef**) override { return E_NOTIMPL; }
  STDMETHODIMP OnMsg(BSTR RegMsgId, BSTR MsgId, IUnknown* Parameter, IUnknown* Sender,
                     VARIANT_BOOL* Filtered) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      thread = GetCurrentThreadId();
      regMsgId = RegMsgId ? std::wstring(RegMsgId, SysStringLen(RegMsgId)) : L"(null)";
      msgId = MsgId ? std::wstring(MsgId, SysStringLen(MsgId)) : L"(null)";
      parameter = Parameter;
      sender = Sender;
    }
    if (Filtered) *Filtered = VARIANT_TRUE;
    calls.Add();
    return S_OK;
  }

  Counter calls;
  std::mutex mutex_;
  DWORD thread = 0;
  std::wstring regMsgId;
  std::wstring msgId;
  IUnknown* parameter = nullptr;  // compared only, never called
  IUnknown* sender = nullptr;
};

// The reference count of `object` (AddRef then Release).
inline ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

}  // namespace oxtest

#endif  // OX_TESTS_TASKS_TASKSTESTSUPPORT_H
