#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/common/QuandraLock.h"

namespace {

// Threads that take the lock (twice over, as a record operation does) never
// overlap inside it, and every increment made under it survives.
TEST(RecursiveLock, ExcludesOtherThreadsUnderContention) {
  TQuandraRecursiveLock lock;
  constexpr int kThreads = 4, kRounds = 20000;
  int64_t counter = 0;
  bool inside = false;
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<TQuandraRecursiveLock> outer(lock);
        std::lock_guard<TQuandraRecursiveLock> inner(lock);
        if (inside) ++overlaps;
        inside = true;
        ++counter;
        inside = false;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, int64_t(kThreads) * kRounds);
  EXPECT_EQ(overlaps.load(), 0);
}

// try_lock: the holder enters again, another thread is refused until the
// holder has left as often as it entered.
TEST(RecursiveLock, TryLockRefusesOtherThreadsWhileHeld) {
  TQuandraRecursiveLock lock;
  const auto otherThreadTakes = [&] {
    bool took = false;
    std::thread([&] {
      took = lock.try_lock();
      if (took) lock.unlock();
    }).join();
    return took;
  };
  lock.lock();
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(otherThreadTakes());
  lock.unlock();
  EXPECT_FALSE(otherThreadTakes());
  lock.unlock();
  EXPECT_TRUE(otherThreadTakes());
  // A thread blocked in lock() wakes when the holder leaves.
  lock.lock();
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    std::lock_guard<TQuandraRecursiveLock> held(lock);
    entered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered.load());
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(entered.load());
}

}  // namespace
