// AsyncQueue: the posted messages of one bus and the thread that dispatches
// them, one at a time, in posting order, at THREAD_PRIORITY_HIGHEST.
//
// The bus starts the thread and then only posts and, when destroyed, asks the
// thread to stop (it does not wait). The thread owns the queue: it finishes
// the message it is dispatching, releases those still queued without
// dispatching them and deletes the queue. Each queued message holds a
// reference to its bus, so a bus with queued messages is not destroyed; when
// the thread lets go of the last reference after a dispatch, the bus is
// destroyed on the thread, which then ends.
//
// Locking: the queue lock is held only to append or take one message.
#ifndef OXCORE_MSGBUS_ASYNCQUEUE_H
#define OXCORE_MSGBUS_ASYNCQUEUE_H

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <deque>
#include <memory>

#include "OxCoreLib.h"
#include "comkit/ComPtr.h"
#include "base/CriticalSection.h"

namespace oxcore {

class CMsgBus;

struct QueuedBstrFree {
  void operator()(OLECHAR* s) const { SysFreeString(s); }
};

struct QueuedMsg {
  std::unique_ptr<OLECHAR, QueuedBstrFree> MsgId;  // own copy, null for the empty id
  comkit::ComPtr<IUnknown> Parameter;
  comkit::ComPtr<IUnknown> Sender;
  comkit::ComPtr<IMsgBus> busRef;  // keeps the bus alive while queued
  CMsgBus* bus = nullptr;
};

class AsyncQueue {
 public:
  // Creates a queue with its thread running; null when either fails.
  static AsyncQueue* Start();

  // Appends a message and wakes the thread.
  void Post(QueuedMsg&& msg);
  // Asks the thread to leave after its current message. The queue must not
  // be touched afterwards: the thread deletes it.
  void Stop();

  DWORD ThreadId() const { return threadId; }

 private:
  AsyncQueue();
  ~AsyncQueue();
  AsyncQueue(const AsyncQueue&) = delete;
  AsyncQueue& operator=(const AsyncQueue&) = delete;

  static DWORD WINAPI ThreadMain(void* self);
  void Run();

  CriticalSection queueLock;
  std::deque<QueuedMsg> messages;
  HANDLE wake = nullptr;  // auto-reset
  DWORD threadId = 0;
  std::atomic<bool> stop{false};
};

}  // namespace oxcore

#endif  // OXCORE_MSGBUS_ASYNCQUEUE_H
