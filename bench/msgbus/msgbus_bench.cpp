// The bus against the least a thread-safe signal or queue can do, measured
// in the same run:
// 1. SendMsg to one direct receiver (trace off) against a signal: a
//    mutex-guarded vector of std::function, copied under the lock, then
//    called. Target: within 5x.
// 2. SendMsg to ten receivers spread over the exact id and two prefixes,
//    per receiver, against the same signal with ten slots. Target: within 3x.
// 3. PostMsg throughput, posting until the last message has been handled,
//    against a plain mutex + event queue thread carrying the same messages
//    (a BSTR id, parameter and sender references), its thread at the bus
//    queue thread's priority (THREAD_PRIORITY_HIGHEST), so both pay the
//    same scheduling. Target: within 1.5x.
// Each handler call costs the bus a strong reference taken from the
// handler's weak reference and released after the call: two interlocked
// operations that the signal's slots do not pay, which bounds ratio 2 from
// below on machines where those operations are slow.
// The bus and the handlers' weak references come from this program, as in
// OxCore.dll both come from the runtime.
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "comkit/ComPtr.h"
#include "comkit/WeakRefObject.h"
#include "base/LogBinding.h"
#include "msgbus/MsgBus.h"
#include "oxcore/MsgHandler.h"
#include "weakref/WeakRef.h"

namespace {

using oxbench::Best;

std::atomic<long> g_calls{0};
long g_target = 0;
HANDLE g_done = nullptr;

void Count() {
  if (g_calls.fetch_add(1, std::memory_order_relaxed) + 1 == g_target) SetEvent(g_done);
}

class Counter : public oxcore::MsgHandlerBase {
 public:
  STDMETHODIMP OnMsg(BSTR, BSTR, IUnknown*, IUnknown*, VARIANT_BOOL*) override {
    Count();
    return S_OK;
  }
};

// A handler held through a weak reference of this program's own.
bool NewCounter(comkit::ComPtr<Counter>* out) {
  comkit::ComPtr<IWeakRef> weak;
  if (FAILED(oxcore::CWeakRef::Create(weak.Receive()))) return false;
  IMsgHandler* handler = nullptr;
  if (FAILED(comkit::WeakRefObject<Counter>::CreateWithWeakRef(weak.Get(), IID_IMsgHandler,
                                                              reinterpret_cast<void**>(&handler))))
    return false;
  out->Attach(static_cast<Counter*>(handler));
  return true;
}

// The baseline of 1 and 2.
class Signal {
 public:
  using Slot = std::function<void(BSTR, IUnknown*, IUnknown*)>;
  void Connect(Slot s) {
    std::lock_guard<std::mutex> lock(m_);
    slots_.push_back(std::move(s));
  }
  void Emit(BSTR id, IUnknown* p, IUnknown* s) {
    std::vector<Slot> copy;
    {
      std::lock_guard<std::mutex> lock(m_);
      copy = slots_;
    }
    for (auto& slot : copy) slot(id, p, s);
  }

 private:
  std::mutex m_;
  std::vector<Slot> slots_;
};

// The baseline of 3.
class PlainQueue {
 public:
  PlainQueue() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    thread_ = CreateThread(nullptr, 0, &PlainQueue::Main, this, 0, nullptr);
    SetThreadPriority(thread_, THREAD_PRIORITY_HIGHEST);
  }
  ~PlainQueue() {
    stop_ = true;
    SetEvent(wake_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(wake_);
  }
  void Post(BSTR id, IUnknown* p, IUnknown* s) {
    Msg m{SysAllocStringLen(id, SysStringLen(id)), p, s};
    if (p) p->AddRef();
    if (s) s->AddRef();
    {
      std::lock_guard<std::mutex> lock(m_);
      q_.push_back(m);
    }
    SetEvent(wake_);
  }
  Signal::Slot slot;

 private:
  struct Msg {
    BSTR id;
    IUnknown* p;
    IUnknown* s;
  };
  static DWORD WINAPI Main(void* self) {
    auto* q = static_cast<PlainQueue*>(self);
    while (!q->stop_) {
      WaitForSingleObject(q->wake_, INFINITE);
      for (;;) {
        Msg m;
        {
          std::lock_guard<std::mutex> lock(q->m_);
          if (q->q_.empty()) break;
          m = q->q_.front();
          q->q_.pop_front();
        }
        q->slot(m.id, m.p, m.s);
        SysFreeString(m.id);
        if (m.p) m.p->Release();
        if (m.s) m.s->Release();
      }
    }
    return 0;
  }
  HANDLE wake_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::deque<Msg> q_;
};

void Report(const char* what, double bus, double base, double target) {
  double ratio = bus / base;
  std::printf("%-48s bus %8.1f ns  baseline %8.1f ns  ratio %5.2f (target %.1f) %s\n", what, bus * 1e9,
              base * 1e9, ratio, target, ratio <= target ? "ok" : "OVER");
}

}  // namespace

int main() {
  oxlog::CreateLoggers();  // the bus logger as in the runtime; level 0 is off
  g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto slot = [](BSTR, IUnknown*, IUnknown*) { Count(); };
  const int kSends = 200000;

  // 1. One receiver.
  {
    comkit::ComPtr<IMsgBus> bus;
    comkit::Object<oxcore::CMsgBus>::Create(nullptr, IID_IMsgBus, bus.ReceiveVoid());
    comkit::ComPtr<Counter> h;
    if (!NewCounter(&h)) return 1;
    BSTR id = SysAllocString(L"bench.one");
    bus->RegReceiver(id, h.Get(), VARIANT_FALSE, VARIANT_FALSE);
    Signal signal;
    signal.Connect(slot);
    double t = Best([&] {
      for (int i = 0; i < kSends; ++i) bus->SendMsg(id, nullptr, nullptr);
    });
    double b = Best([&] {
      for (int i = 0; i < kSends; ++i) signal.Emit(id, nullptr, nullptr);
    });
    Report("SendMsg, one direct receiver", t / kSends, b / kSends, 5.0);
    SysFreeString(id);
  }

  // 2. Ten receivers: 4 under the exact id, 3 under each of two prefixes.
  {
    comkit::ComPtr<IMsgBus> bus;
    comkit::Object<oxcore::CMsgBus>::Create(nullptr, IID_IMsgBus, bus.ReceiveVoid());
    const wchar_t* ids[] = {L"bench.ten.msg", L"bench.ten.msg", L"bench.ten.msg", L"bench.ten.msg",
                            L"bench.",        L"bench.",        L"bench.",        L"bench.ten.",
                            L"bench.ten.",    L"bench.ten."};
    std::vector<comkit::ComPtr<Counter>> hs(10);
    Signal signal;
    for (int i = 0; i < 10; ++i) {
      if (!NewCounter(&hs[i])) return 1;
      BSTR reg = SysAllocString(ids[i]);
      bus->RegReceiver(reg, hs[i].Get(), VARIANT_FALSE, VARIANT_FALSE);
      SysFreeString(reg);
      signal.Connect(slot);
    }
    BSTR id = SysAllocString(L"bench.ten.msg");
    // Many short runs, alternating, for both: on a loaded machine a long run
    // is seldom left alone by the scheduler, and the slower side would pay
    // for it more often.
    const int n = kSends / 100;
    double t = 1e300, b = 1e300;
    for (int round = 0; round < 10; ++round) {
      t = std::min(t, Best([&] {
        for (int i = 0; i < n; ++i) bus->SendMsg(id, nullptr, nullptr);
      }));
      b = std::min(b, Best([&] {
        for (int i = 0; i < n; ++i) signal.Emit(id, nullptr, nullptr);
      }));
    }
    Report("SendMsg, ten receivers (per receiver)", t / n / 10, b / n / 10, 3.0);
    SysFreeString(id);
  }

  // 3. Posting until the last message has been handled.
  {
    comkit::ComPtr<IMsgBus> bus;
    comkit::Object<oxcore::CMsgBus>::Create(nullptr, IID_IMsgBus, bus.ReceiveVoid());
    comkit::ComPtr<Counter> h;
    if (!NewCounter(&h)) return 1;
    BSTR id = SysAllocString(L"bench.posted");
    bus->RegReceiver(id, h.Get(), VARIANT_FALSE, VARIANT_FALSE);
    PlainQueue queue;
    queue.slot = slot;
    const int n = kSends / 2;
    auto run = [&](const std::function<void()>& postAll) {
      return Best([&] {
        g_calls = 0;
        g_target = n;
        ResetEvent(g_done);
        postAll();
        WaitForSingleObject(g_done, INFINITE);
      });
    };
    double t = run([&] {
      for (int i = 0; i < n; ++i) bus->PostMsg(id, nullptr, nullptr, VARIANT_FALSE);
    });
    double b = run([&] {
      for (int i = 0; i < n; ++i) queue.Post(id, nullptr, nullptr);
    });
    Report("PostMsg throughput, one receiver", t / n, b / n, 1.5);
    SysFreeString(id);
  }
  CloseHandle(g_done);
  return 0;
}
