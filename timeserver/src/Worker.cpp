#include "Worker.h"

#include <chrono>

#include "Connection.h"

namespace timeserver {

void WaitingList::PushBack(Hook& hook) {
  Remove(hook);
  hook.linked = true;
  hook.prev = tail_;
  hook.next = nullptr;
  (tail_ ? tail_->next : head_) = &hook;
  tail_ = &hook;
  // Only this thread writes the count: a plain store, not a locked
  // read-modify-write, twice a request.
  size_.store(size_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void WaitingList::Remove(Hook& hook) {
  if (!hook.linked) return;
  hook.linked = false;
  (hook.prev ? hook.prev->next : head_) = hook.next;
  (hook.next ? hook.next->prev : tail_) = hook.prev;
  hook.prev = hook.next = nullptr;
  size_.store(size_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

void Worker::LogWritten() {
  if (log.Full()) {
    log.Flush();
  } else if (!flushArmed) {
    flushArmed = true;
    flushTimer.expires_after(std::chrono::milliseconds(100));
    flushTimer.async_wait([this](boost::system::error_code) {
      flushArmed = false;
      log.Flush();
    });
  }
}

// Under a flood of connections that send nothing, or a head a byte at a
// time, slots are not held by them: each new connection pushes out the one
// that has waited longest. A client that sends its request at once is
// served as it is accepted, so it is never the oldest.
bool Worker::EvictOne() {
  Connection* oldest = waiting.Oldest();
  if (!oldest) return false;
  const auto keep = oldest->shared_from_this();
  oldest->Evict();
  return true;
}

}  // namespace timeserver
