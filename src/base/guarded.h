#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

namespace wayhouse::base {

/// A value that can be reached only through its lock.
template <typename T, typename Mutex = std::mutex>
class Guarded {
 public:
  /// Holds the lock for as long as it lives.
  class Access {
   public:
    T& operator*() const { return value_; }
    T* operator->() const { return &value_; }

    /// Lets go of the lock until `changed` is notified and `ready()` holds.
    void wait(std::condition_variable& changed, auto ready) { changed.wait(lock_, ready); }

    /// The same, giving up after `limit`. Returns whether `ready()` holds.
    bool wait_for(std::condition_variable& changed, auto limit, auto ready) {
      return changed.wait_for(lock_, limit, ready);
    }

   private:
    friend Guarded;
    Access(Mutex& mutex, T& value) : lock_(mutex), value_(value) {}

    std::unique_lock<Mutex> lock_;
    T& value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Access lock() { return Access(mutex_, value_); }

  T copy() { return *lock(); }

  /// Returns the old value, so that it is destroyed outside the lock.
  T exchange(T value) { return std::exchange(*lock(), std::move(value)); }

 private:
  Mutex mutex_;
  T value_{};
};

}  // namespace wayhouse::base
