// The base of every task closure: a heap object that a GUI window, the
// worker pool or the timer queue runs and then deletes. Its virtual
// operations are, in this order, the deleting destructor and Run.
#ifndef OXCORE_TASKS_SIMPLETASKCLOSURE_H
#define OXCORE_TASKS_SIMPLETASKCLOSURE_H

namespace oxcore {

class simple_task_closure {
 public:
  simple_task_closure() = default;
  virtual ~simple_task_closure() = default;
  simple_task_closure(const simple_task_closure&) = delete;
  simple_task_closure& operator=(const simple_task_closure&) = delete;
  // May throw; every runner catches and drops what it raises.
  virtual void Run() = 0;
};

}  // namespace oxcore

#endif  // OXCORE_TASKS_SIMPLETASKCLOSURE_H
