#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "ConnectionSlots.h"

namespace timeserver {
namespace {

using namespace std::chrono_literals;

TEST(ConnectionSlots, TakesUpToTheCapacity) {
  ConnectionSlots slots(2);
  EXPECT_TRUE(slots.TryTake());
  EXPECT_TRUE(slots.TryTake());
  EXPECT_FALSE(slots.TryTake());
  EXPECT_EQ(slots.Taken(), 2u);
  int woken = 0;
  EXPECT_TRUE(slots.NotifyWhenFree([&] { ++woken; }));  // full: it will be told
  slots.Release();
  EXPECT_EQ(woken, 1);
  EXPECT_FALSE(slots.NotifyWhenFree([&] { ++woken; }));  // one is free now
  EXPECT_TRUE(slots.TryTake());
}

// Threads take and give back at random while others wait to be told of a
// free slot: never more than the capacity, and no waiter left untold.
TEST(ConnectionSlots, HammeredFromManyThreads) {
  constexpr std::size_t kCapacity = 2;
  ConnectionSlots slots(kCapacity);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> lostWakes{0};
  const auto hold = [&] {
    const int now = ++inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::yield();  // held a little, so that others find none free
    --inside;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        if (slots.TryTake()) {
          hold();
          slots.Release();
          continue;
        }
        if (t % 4 == 3) continue;  // some just try again
        // The others wait to be told, as a paused listener does. A wake
        // may come late, after a later round: its state outlives the round.
        struct Waiter {
          std::mutex mutex;
          std::condition_variable told;
          bool flag = false;
        };
        auto waiter = std::make_shared<Waiter>();
        if (!slots.NotifyWhenFree([waiter] {
              std::lock_guard lock(waiter->mutex);
              waiter->flag = true;
              waiter->told.notify_all();
            })) {
          continue;  // free again already
        }
        std::unique_lock lock(waiter->mutex);
        if (!waiter->told.wait_for(lock, 2s, [&] { return waiter->flag; })) ++lostWakes;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(most.load(), static_cast<int>(kCapacity));
  EXPECT_GE(most.load(), 1);
  EXPECT_EQ(lostWakes.load(), 0);
  EXPECT_EQ(slots.Taken(), 0u);
}

}  // namespace
}  // namespace timeserver
