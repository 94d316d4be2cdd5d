#pragma once
// The cap on connections served at once, shared by every listener and
// connection of a server, on any thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace timeserver {

class ConnectionSlots {
 public:
  explicit ConnectionSlots(std::size_t capacity) : capacity_(capacity) {}

  /// Takes a slot if one is free. Never lets more than the capacity be taken.
  bool TryTake();
  /// Gives a slot back; wakes those waiting for one.
  void Release();
  /// Asks for `wake` to be called (on the thread that releases) once a slot
  /// has been given back. Returns false when one is free already: then the
  /// caller should try again at once (`wake` may still come later, once).
  bool NotifyWhenFree(std::function<void()> wake);

  /// Forgets every wake still asked for (those who asked are going away).
  void ForgetWakes();

  std::size_t Taken() const { return taken_.load(); }
  std::size_t Capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  std::atomic<std::size_t> taken_{0};
  std::atomic<std::size_t> waiting_{0};
  std::mutex mutex_;
  std::vector<std::function<void()>> wakes_;
};

}  // namespace timeserver
