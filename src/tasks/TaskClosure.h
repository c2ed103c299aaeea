// A closure around a copied task (a function object without arguments or
// result). Running an empty task raises std::bad_function_call.
#ifndef OXCORE_TASKS_TASKCLOSURE_H
#define OXCORE_TASKS_TASKCLOSURE_H

#include <functional>

#include "tasks/SimpleTaskClosure.h"

namespace oxcore {

class task_closure final : public simple_task_closure {
 public:
  explicit task_closure(const std::function<void()>& task) : task_(task) {}
  ~task_closure() override = default;
  void Run() override { task_(); }

 private:
  std::function<void()> task_;
};

}  // namespace oxcore

#endif  // OXCORE_TASKS_TASKCLOSURE_H
