#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

// How the end of the program and the work under way meet.
namespace wayhouse::session {

/// Once the stop has begun, scripts get no further page, and the work under way has a grace period to end. It is
/// counted anew each time a page makes progress while pages await their rows. Once none does and a script has been
/// refused, a fifth of it is left at most, since such a script may catch the refusal and try again for ever.
/// Only pages count as progress, since a script can go on making other requests for ever.
/// Safe to call from any thread.
class StopState {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  /// The grace is measured by `clock`.
  explicit StopState(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  void begin() { begun_ = true; }

  /// For a page that a script asks for: throws UserError once the stop has begun.
  void admit_script_page();

  /// A page has come from the game, or has been processed.
  void count_page_progress() { ++page_steps_; }

  /// Returns once `idle` gives true or the grace is over. `idle` waits a little for the work, and `rows_awaited` says
  /// whether pages await their rows.
  void await_work_under_way(std::chrono::milliseconds grace, const std::function<bool()>& idle,
                            const std::function<bool()>& rows_awaited) const;

 private:
  const Clock clock_;
  std::atomic<bool> begun_ = false;
  std::atomic<bool> script_refused_ = false;
  std::atomic<std::uint64_t> page_steps_ = 0;  ///< Arrivals and processings of pages. Only a change tells.
};

}  // namespace wayhouse::session
