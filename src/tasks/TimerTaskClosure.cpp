/*
 * Tears a timer closure down: first its timer, if one was created, then its registration.
 */
#include "tasks/TimerTaskClosure.h"

#include "tasks/TaskRegistry.h"

namespace oxcore {

timer_task_closure::~timer_task_closure() {
  if (timer) DeleteTimerQueueTimer(nullptr, timer, completion);
  TaskRegistry::Unregister(this);
}

}  // namespace oxcore
