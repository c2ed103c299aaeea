// TaskRegistry: the process-wide set of live closures. A window message can
// only run a closure that is registered, i.e. made by this library and not
// yet run, so a forged or repeated WM_GUI_TASK never touches freed memory.
//
// Lifetime. Startup (library load) makes the lock; the set is made under it
// on first use; Shutdown (library unload) destroys the set under the lock and
// then the lock. Before Startup and after Shutdown nothing is registered and
// Register refuses.
//
// Locking. The lock is held for one insert, erase or lookup, never while a
// closure runs or is destroyed.
//
// Choices of this implementation:
// - Register reports whether the closure is now registered (false: no
//   registry, or no memory); callers then fail instead of queueing a closure
//   that could never run.
// - Unregister reports whether the closure was registered, so that taking a
//   closure out and deciding to run it is one step: two deliveries of one
//   address cannot both run it.
#ifndef OXCORE_TASKS_TASKREGISTRY_H
#define OXCORE_TASKS_TASKREGISTRY_H

namespace oxcore {

class simple_task_closure;

namespace TaskRegistry {

void Startup();
void Shutdown();
bool Register(const simple_task_closure* closure);
bool Unregister(const simple_task_closure* closure);
bool IsRegistered(const simple_task_closure* closure);

}  // namespace TaskRegistry
}  // namespace oxcore

#endif  // OXCORE_TASKS_TASKREGISTRY_H
