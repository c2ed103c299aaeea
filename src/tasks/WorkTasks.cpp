// Work items on the system worker pool.
#include <memory>

#include "tasks/TaskClosure.h"
#include "tasks/TaskExports.h"
#include "tasks/TaskRegistry.h"

bool queue_work_task(const std::function<void()>& task, bool longFunction, bool ioThread) {
  std::unique_ptr<oxcore::task_closure> closure;
  try {
    closure.reset(new oxcore::task_closure(task));
  } catch (...) {  // no memory, or the task's copy threw
    return false;
  }
  if (!oxcore::TaskRegistry::Register(closure.get())) return false;
  ULONG flags = (longFunction ? WT_EXECUTELONGFUNCTION : 0) | (ioThread ? WT_EXECUTEINIOTHREAD : 0);
  if (QueueUserWorkItem(&thread_func, closure.get(), flags)) {
    closure.release();  // thread_func owns it now
    return true;
  }
  oxcore::TaskRegistry::Unregister(closure.get());
  return false;
}

// Runs the task whether or not the closure is still registered: it came
// from the system pool, never from a message anyone could forge.
DWORD WINAPI thread_func(LPVOID parameter) {
  std::unique_ptr<oxcore::task_closure> closure(static_cast<oxcore::task_closure*>(parameter));
  try {
    closure->Run();
  } catch (...) {
  }
  oxcore::TaskRegistry::Unregister(closure.get());
  return 0;
}
