// The computation behind the demo's "Work" button: the primes below
// kWorkLimit, counted in kWorkItems slices, each a work item on the system
// pool. Every item publishes its count with PostMsg as "demo.work.progress"
// (an XParam with "job", "item", "count" and "thread"), so whoever follows
// the work - the window's progress bar - learns of it through the bus and
// on its own thread.
#ifndef OX_DEMO_WORKITEMS_H
#define OX_DEMO_WORKITEMS_H

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "OxCoreLib.h"

namespace demo {

constexpr const wchar_t kWorkProgressMsg[] = L"demo.work.progress";

// The primes p with from <= p < to.
unsigned CountPrimes(unsigned from, unsigned to);

class WorkItems {
 public:
  WorkItems();
  WorkItems(const WorkItems&) = delete;
  WorkItems& operator=(const WorkItems&) = delete;

  // Queues the items of job `job`; the number queued (all, or fewer when the
  // pool refused some).
  unsigned Start(long job, IOxCore* core, IMsgBus* bus);
  // Items that have not begun skip their work and publish nothing; an item
  // already counting publishes nothing when it ends.
  void Cancel();
  // Waits until every queued item has ended; false on time-out.
  bool WaitIdle(DWORD timeoutMs) const;

 private:
  // Shared with the items, which the runtime destroys on its own threads.
  struct Shared {
    Shared();
    ~Shared();
    void Begin();
    void End();
    std::atomic<bool> cancelled{false};
    HANDLE idle;  // manual reset; set while no item is outstanding
    // Guards outstanding and the state of idle, which change together.
    std::mutex lock;
    long outstanding = 0;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace demo

#endif  // OX_DEMO_WORKITEMS_H
