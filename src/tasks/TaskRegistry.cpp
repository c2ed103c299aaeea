#include "tasks/TaskRegistry.h"

#include <memory>
#include <new>
#include <unordered_set>

#include "core/CriticalSection.h"

namespace oxcore {
namespace TaskRegistry {
namespace {

using ClosureSet = std::unordered_set<const simple_task_closure*>;

// Made at load and destroyed at unload (see the header). Both pointers are
// written only by Startup and Shutdown, which run under the loader lock.
std::unique_ptr<CriticalSection> g_lock;
std::unique_ptr<ClosureSet> g_closures;

}  // namespace

void Startup() {
  if (!g_lock) g_lock.reset(new (std::nothrow) CriticalSection());
}

void Shutdown() {
  if (!g_lock) return;
  {
    CriticalSectionLock hold(*g_lock);
    g_closures.reset();
  }
  g_lock.reset();
}

bool Register(const simple_task_closure* closure) {
  if (!g_lock || !closure) return false;
  CriticalSectionLock hold(*g_lock);
  try {
    if (!g_closures) g_closures.reset(new ClosureSet());
    g_closures->insert(closure);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool Unregister(const simple_task_closure* closure) {
  if (!g_lock) return false;
  CriticalSectionLock hold(*g_lock);
  return g_closures && g_closures->erase(closure) != 0;
}

bool IsRegistered(const simple_task_closure* closure) {
  if (!g_lock) return false;
  CriticalSectionLock hold(*g_lock);
  return g_closures && g_closures->count(closure) != 0;
}

}  // namespace TaskRegistry
}  // namespace oxcore
