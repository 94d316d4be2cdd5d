#include "ConnectionSlots.h"

namespace timeserver {

bool ConnectionSlots::TryTake() {
  std::size_t n = taken_.load();
  while (n < capacity_) {
    if (taken_.compare_exchange_weak(n, n + 1)) return true;
  }
  return false;
}

// A release frees the slot before it looks for waiters; a waiter registers
// before it looks at the slots. So one of the two always sees the other.
void ConnectionSlots::Release() {
  taken_.fetch_sub(1);
  if (waiting_.load() == 0) return;
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(mutex_);
    wakes.swap(wakes_);
    waiting_.store(0);
  }
  for (auto& wake : wakes) wake();
}

bool ConnectionSlots::NotifyWhenFree(std::function<void()> wake) {
  {
    std::lock_guard lock(mutex_);
    wakes_.push_back(std::move(wake));
    waiting_.store(wakes_.size());
  }
  return taken_.load() >= capacity_;
}

void ConnectionSlots::ForgetWakes() {
  std::lock_guard lock(mutex_);
  wakes_.clear();
  waiting_.store(0);
}

}  // namespace timeserver
