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
    mutex_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  bool try_lock() {
    const std::thread::id me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return true;
    }
    if (!mutex_.try_lock()) return false;
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void unlock() {
    if (--depth_ > 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }

 private:
  std::mutex mutex_;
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
