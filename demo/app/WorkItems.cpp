/*
 * Splits a prime count into slices that run as pool tasks and report over the message bus. Start
 * counts each slice as outstanding, queues it, and the task counts itself out when it ends;
 * WaitIdle waits on the event that follows this count. The tasks share ownership of that state, so
 * it outlives the WorkItems object if need be.
 */
#include "WorkItems.h"

#include "DemoControls.h"
#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"
#include "oxcore/OxTasks.h"

namespace demo {

using comkit::Bstr;
using comkit::ComPtr;

unsigned CountPrimes(unsigned from, unsigned to) {
  unsigned count = 0;
  for (unsigned n = from < 2 ? 2 : from; n < to; ++n) {
    bool prime = n == 2 || n % 2 != 0;
    // Odd divisors up to the square root are enough: 9 is rejected at d = 3, since 3 * 3 <= 9,
    // while 7 passes without a division.
    for (unsigned d = 3; prime && d * d <= n; d += 2) prime = n % d != 0;
    if (prime) ++count;
  }
  return count;
}

// The event starts set, so WaitIdle returns at once when nothing was ever started.
WorkItems::Shared::Shared() : idle(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
WorkItems::Shared::~Shared() {
  if (idle) CloseHandle(idle);
}

void WorkItems::Shared::Begin() {
  std::lock_guard<std::mutex> hold(lock);
  if (outstanding++ == 0) ResetEvent(idle);
}

void WorkItems::Shared::End() {
  std::lock_guard<std::mutex> hold(lock);
  if (--outstanding == 0) SetEvent(idle);
}

WorkItems::WorkItems() : shared_(std::make_shared<Shared>()) {}

unsigned WorkItems::Start(long job, IOxCore* core, IMsgBus* bus) {
  ComPtr<IOxCore> heldCore(core);
  ComPtr<IMsgBus> heldBus(bus);
  unsigned queued = 0;
  for (unsigned item = 0; item < kWorkItems; ++item) {
    const unsigned from = kWorkLimit / kWorkItems * item;
    // The last slice takes the remainder of the division: a limit of 10 in 4 items would give 0-2,
    // 2-4, 4-6 and 6-10.
    const unsigned to = item + 1 == kWorkItems ? kWorkLimit : kWorkLimit / kWorkItems * (item + 1);
    std::shared_ptr<Shared> shared = shared_;
    // Must come before queueing: the task may end before the queue call returns, and its End needs
    // a matching Begin.
    shared->Begin();
    bool ok = oxcore::tasks::queue_work_task(
        [shared, heldCore, heldBus, job, item, from, to] {
          if (!shared->cancelled) {
            const unsigned count = CountPrimes(from, to);
            ComPtr<IXParam> progress;
            if (!shared->cancelled && SUCCEEDED(heldCore->OxCreateXParam(progress.Receive())) && progress) {
              progress->put_Long(Bstr(L"job"), job);
              progress->put_Long(Bstr(L"item"), static_cast<long>(item));
              progress->put_Long(Bstr(L"count"), static_cast<long>(count));
              progress->put_Long(Bstr(L"thread"), static_cast<long>(GetCurrentThreadId()));
              heldBus->PostMsg(Bstr(kWorkProgressMsg), progress.Get(), nullptr, VARIANT_TRUE);
            }
          }
          shared->End();
        },
        false, false);
    if (ok) {
      ++queued;
    } else {
      // A refused task never runs its own End, so its count is taken back here; otherwise WaitIdle
      // would time out.
      shared->End();
    }
  }
  return queued;
}

// The flag is not cleared again, so items of a later Start on this object are skipped too.
void WorkItems::Cancel() { shared_->cancelled = true; }

bool WorkItems::WaitIdle(DWORD timeoutMs) const {
  return WaitForSingleObject(shared_->idle, timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace demo
