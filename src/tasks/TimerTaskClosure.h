// The closure of a one-shot or periodic timer task.
//
// Destroying it deletes its timer-queue timer (with `completion`: null does
// not wait, INVALID_HANDLE_VALUE waits for running callbacks), releases the
// cancellation link, destroys the task and leaves the TaskRegistry.
//
// Hand-over of the timer handle. A timer may fire before
// CreateTimerQueueTimer has returned its handle (due time 0, short periods),
// so the creating thread receives the handle into a local and publishes it
// into `timer` afterwards. Two holds keep the closure alive meanwhile: the
// creator's (dropped once `timer` is written) and the firing side's (dropped
// by the one-shot firing, or by the removal of a periodic timer). Whoever
// drops the last hold destroys the closure, so it is never freed while the
// handle is still being written, and its destruction always sees the handle.
//
// Periodic firings. The system may run firings of one periodic timer
// concurrently (seen under Wine). A firing that arrives while another runs
// is skipped (`firing`), so the task never overlaps itself and no firing
// runs it after one has ended it; the removal starts exactly once (the
// exchange of `deleting`) and deletes the timer waiting for running
// callbacks before the closure goes.
#ifndef OXCORE_TASKS_TIMERTASKCLOSURE_H
#define OXCORE_TASKS_TIMERTASKCLOSURE_H

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "tasks/SimpleTaskClosure.h"

namespace oxcore {

class timer_task_closure final : public simple_task_closure {
 public:
  explicit timer_task_closure(const std::function<void()>& task) : task(task) {}
  ~timer_task_closure() override;
  void Run() override { task(); }

  // Drops one of the two holds; true when it was the last (the caller then
  // destroys the closure).
  bool DropHold() { return holds_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

  std::function<void()> task;
  HANDLE timer = nullptr;
  // Periodic timers only: the caller's token.
  std::weak_ptr<unsigned int> cancel;
  // Set once the periodic timer's removal has started.
  std::atomic<bool> deleting{false};
  // Set when the periodic task has ended (token gone, task threw, token's
  // value set): no later firing runs it.
  std::atomic<bool> ended{false};
  // Set while a periodic firing runs.
  std::atomic<bool> firing{false};
  HANDLE completion = nullptr;

 private:
  std::atomic<int> holds_{2};
};

}  // namespace oxcore

#endif  // OXCORE_TASKS_TIMERTASKCLOSURE_H
