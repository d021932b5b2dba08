#pragma once

#include <chrono>
#include <string>
#include <utility>

namespace wayhouse::platform {

using Timeout = std::chrono::milliseconds;

/// Owns a file descriptor. Every descriptor of this layer is closed in child processes.
class Descriptor {
 public:
  explicit Descriptor(int number = -1) : number_(number) {}
  Descriptor(Descriptor&& other) noexcept : number_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(number_, other.number_);
    return *this;
  }
  ~Descriptor();

  explicit operator bool() const { return number_ >= 0; }
  int get() const { return number_; }
  int release() { return std::exchange(number_, -1); }

 private:
  int number_;
};

/// A flag that is set once and wakes those who wait for it, also while they wait on a socket.
/// Safe to use from any thread, and to set from a signal handler.
class Event {
 public:
  Event();

  void set();

  /// Returns whether the flag was set within `limit`.
  bool wait(Timeout limit) const;

  /// Waits until `other` has input, the flag is set or `limit` has passed. Returns whether `other` has input.
  bool wait_for_input(const Descriptor& other, Timeout limit) const;

 private:
  Descriptor read_end_;
  Descriptor write_end_;
};

enum class Readiness { input, output };

/// Returns whether the descriptor became ready, or broke, within `limit`.
bool wait_until_ready(const Descriptor& descriptor, Readiness readiness, Timeout limit);

/// Throws the std::system_error for errno, with `what` in front of the system's text.
[[noreturn]] void throw_errno(const std::string& what);

}  // namespace wayhouse::platform
