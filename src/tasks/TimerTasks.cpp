// One-shot and periodic timer tasks on the default timer queue. See
// TimerTaskClosure.h for the hand-over of the timer handle and the removal
// of periodic timers.
//
// Choices of this implementation:
// - queue_timerex_task refuses an interval of 0 (empty token). The system
//   would fire such a timer once only, so the task would not repeat and its
//   closure would never be removed.
// - A token whose value is no longer 0 ends the periodic task at its next
//   firing, as a throw would. The public header's helper sets it when the
//   task threw: on i686 the exception cannot reach this library's catch.
#include <memory>

#include "tasks/TaskExports.h"
#include "tasks/TaskRegistry.h"
#include "tasks/TimerTaskClosure.h"

namespace oxcore {
namespace {

std::unique_ptr<timer_task_closure> MakeClosure(const std::function<void()>& task) {
  try {
    std::unique_ptr<timer_task_closure> closure(new timer_task_closure(task));
    if (TaskRegistry::Register(closure.get())) return closure;
  } catch (...) {  // no memory, or the task's copy threw
  }
  return nullptr;
}

// Deletes the periodic timer, waiting for its running callbacks, then frees
// the closure. Runs on a thread of its own: a callback cannot wait for
// itself.
DWORD WINAPI DestroyPeriodic(LPVOID parameter) {
  auto* closure = static_cast<timer_task_closure*>(parameter);
  closure->completion = INVALID_HANDLE_VALUE;
  delete closure;
  return 0;
}

bool StartThread(LPTHREAD_START_ROUTINE routine, timer_task_closure* closure) {
  HANDLE thread = CreateThread(nullptr, 0, routine, closure, 0, nullptr);
  if (!thread) return false;
  CloseHandle(thread);
  return true;
}

// The removal thread drops the firing side's hold; the creator may still
// hold the closure while it writes the handle.
DWORD WINAPI RemovePeriodic(LPVOID parameter) {
  auto* closure = static_cast<timer_task_closure*>(parameter);
  if (closure->DropHold()) DestroyPeriodic(closure);
  return 0;
}

// Starts the removal once. When no thread can be started the flag is
// cleared, so the next firing tries again; the timer meanwhile runs nothing.
void StartRemoval(timer_task_closure* closure) {
  if (closure->deleting.exchange(true)) return;
  if (!StartThread(&RemovePeriodic, closure)) closure->deleting.store(false);
}

// The token's value, read while other threads may set it.
bool Ended(unsigned int* token) {
  return InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(token), 0, 0) != 0;
}

}  // namespace
}  // namespace oxcore

using oxcore::timer_task_closure;

bool queue_timer_task(const std::function<void()>& task, DWORD dueTime, bool longFunction, bool ioThread) {
  std::unique_ptr<timer_task_closure> closure = oxcore::MakeClosure(task);
  if (!closure) return false;
  ULONG flags = WT_EXECUTEONLYONCE | (longFunction ? WT_EXECUTELONGFUNCTION : 0) |
                (ioThread ? WT_EXECUTEINIOTHREAD : 0);
  HANDLE timer = nullptr;
  if (!CreateTimerQueueTimer(&timer, nullptr, &oxcore_timer_func, closure.get(), dueTime, 0, flags)) {
    oxcore::TaskRegistry::Unregister(closure.get());
    return false;
  }
  closure->timer = timer;
  // The firing may have come and gone already: then this hold is the last.
  if (!closure->DropHold()) closure.release();
  return true;
}

VOID CALLBACK oxcore_timer_func(PVOID parameter, BOOLEAN) {
  auto* closure = static_cast<timer_task_closure*>(parameter);
  // Not registered: the library's registry is gone; leave the closure alone.
  if (!oxcore::TaskRegistry::Unregister(closure)) return;
  try {
    closure->Run();
  } catch (...) {
  }
  if (closure->DropHold()) delete closure;  // the timer is deleted without waiting
}

std::shared_ptr<unsigned int> queue_timerex_task(const std::function<void()>& task, DWORD interval,
                                                 bool longFunction) {
  if (interval == 0) return nullptr;
  std::unique_ptr<timer_task_closure> closure = oxcore::MakeClosure(task);
  if (!closure) return nullptr;
  std::shared_ptr<unsigned int> token;
  try {
    token = std::make_shared<unsigned int>(0u);
  } catch (...) {
    oxcore::TaskRegistry::Unregister(closure.get());
    return nullptr;
  }
  closure->cancel = token;
  ULONG flags = WT_EXECUTEINPERSISTENTTHREAD | (longFunction ? WT_EXECUTELONGFUNCTION : 0);
  HANDLE timer = nullptr;
  if (!CreateTimerQueueTimer(&timer, nullptr, &oxcore_timerex_func, closure.get(), interval, interval, flags)) {
    oxcore::TaskRegistry::Unregister(closure.get());
    return nullptr;
  }
  closure->timer = timer;
  timer_task_closure* started = closure.release();
  if (started->DropHold()) {
    // A firing already ended the task (it threw) and its removal has dropped
    // the other hold: finish the removal on a thread of its own, since this
    // thread may itself be a timer callback that the deletion would wait
    // for. Failing that, the timer stays and its firings run nothing.
    oxcore::StartThread(&oxcore::DestroyPeriodic, started);
  }
  return token;
}

VOID CALLBACK oxcore_timerex_func(PVOID parameter, BOOLEAN) {
  auto* closure = static_cast<timer_task_closure*>(parameter);
  if (closure->deleting.load()) return;
  // One firing at a time: one that arrives while another runs is skipped.
  if (closure->firing.exchange(true)) return;
  bool end = closure->ended.load();
  if (!end) {
    std::shared_ptr<unsigned int> alive = closure->cancel.lock();
    end = !alive || oxcore::Ended(alive.get());
    if (!end) {
      try {
        closure->Run();
        end = oxcore::Ended(alive.get());
      } catch (...) {  // a throwing periodic task ends its timer
        end = true;
      }
    }
  }
  if (end) closure->ended.store(true);
  closure->firing.store(false);
  if (end) oxcore::StartRemoval(closure);
}
