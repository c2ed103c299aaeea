#include "msgbus/AsyncQueue.h"

#include <new>
#include <utility>

#include "msgbus/MsgBus.h"

namespace oxcore {

AsyncQueue::AsyncQueue() : wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

AsyncQueue::~AsyncQueue() {
  if (wake) CloseHandle(wake);
}

AsyncQueue* AsyncQueue::Start() {
  AsyncQueue* queue = new (std::nothrow) AsyncQueue();
  if (!queue) return nullptr;
  if (!queue->wake) {
    delete queue;
    return nullptr;
  }
  HANDLE thread = CreateThread(nullptr, 0, &AsyncQueue::ThreadMain, queue, CREATE_SUSPENDED, &queue->threadId);
  if (!thread) {
    delete queue;
    return nullptr;
  }
  SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
  ResumeThread(thread);
  CloseHandle(thread);  // the bus keeps no handle
  return queue;
}

void AsyncQueue::Post(QueuedMsg&& msg) {
  bool wasEmpty;
  {
    CriticalSectionLock lock(queueLock);
    wasEmpty = messages.empty();
    messages.push_back(std::move(msg));
  }
  // The thread drains the list before it waits again, so only a message
  // that finds the list empty needs to wake it.
  if (wasEmpty) SetEvent(wake);
}

void AsyncQueue::Stop() {
  // After the store the thread may delete the queue at any moment; the
  // event handle is read first.
  HANDLE event = wake;
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  stop.store(true);
  if (copy) {
    SetEvent(copy);
    CloseHandle(copy);
  }
}

DWORD WINAPI AsyncQueue::ThreadMain(void* self) {
  static_cast<AsyncQueue*>(self)->Run();
  delete static_cast<AsyncQueue*>(self);
  return 0;
}

void AsyncQueue::Run() {
  while (!stop.load()) {
    WaitForSingleObject(wake, INFINITE);
    while (!stop.load()) {
      QueuedMsg msg;
      {
        CriticalSectionLock lock(queueLock);
        if (messages.empty()) break;
        msg = std::move(messages.front());
        messages.pop_front();
      }
      BSTR id = msg.MsgId.get();
      msg.bus->Dispatch(id, true, msg.Parameter.Get(), msg.Sender.Get(), true);
      // msg goes here, releasing its references; the last one to the bus
      // destroys it on this thread, which sets stop.
    }
  }
  // Messages still queued are released undispatched.
  std::deque<QueuedMsg> left;
  {
    CriticalSectionLock lock(queueLock);
    left.swap(messages);
  }
}

}  // namespace oxcore
