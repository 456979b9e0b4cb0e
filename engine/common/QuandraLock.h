// A recursive lock for the objects a record operation locks several times over
// (a table, its index pages): the thread that holds it enters again without a
// mutex operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class TQuandraRecursiveLock {
 public:
  TQuandraRecursiveLock() = default;
  TQuandraRecursiveLock(const TQuandraRecursiveLock&) = delete;
  TQuandraRecursiveLock& operator=(const TQuandraRecursiveLock&) = delete;

  void lock() {
    const std::thread::id me = std::this_thread::get_id();
    // Only this thread ever stores its own id here, so seeing it means holding.
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    uint32_t free = kFree;
    if (!state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire)) WaitForState();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  bool try_lock() {
    const std::thread::id me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return true;
    }
    uint32_t free = kFree;
    if (!state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire)) return false;
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void unlock() {
    if (--depth_ > 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kWaited) state_.notify_one();
  }

 private:
  // The state word of a futex mutex: a scan takes and gives back a table's
  // lock for every row, uncontended, in a few instructions (no library call).
  static constexpr uint32_t kFree = 0, kHeld = 1, kWaited = 2;  // kWaited: held, a thread may sleep on it
  void WaitForState() {
    uint32_t seen = state_.exchange(kWaited, std::memory_order_acquire);
    while (seen != kFree) {
      state_.wait(kWaited, std::memory_order_relaxed);
      seen = state_.exchange(kWaited, std::memory_order_acquire);
    }
  }

  std::atomic<uint32_t> state_{kFree};
  std::atomic<std::thread::id> owner_{};
  uint32_t depth_ = 0;
};

// Holds the lock of an object with Lock() and Unlock() (a table, a database,
// a session, a list of them) for a scope; a null object is not locked.
template <class T>
class TQuandraScopedLock {
 public:
  explicit TQuandraScopedLock(T& object) : object_(&object) { object_->Lock(); }
  explicit TQuandraScopedLock(T* object) : object_(object) {
    if (object_) object_->Lock();
  }
  ~TQuandraScopedLock() {
    if (object_) object_->Unlock();
  }
  TQuandraScopedLock(const TQuandraScopedLock&) = delete;
  TQuandraScopedLock& operator=(const TQuandraScopedLock&) = delete;

 private:
  T* object_;
};
