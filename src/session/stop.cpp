/*
 * Turns script pages away once the stop has begun, and keeps the stopping thread in a loop paced
 * by `idle` while other threads move its deadline through the atomics.
 */
#include "session/stop.h"

#include <algorithm>
#include <utility>

#include "base/errors.h"

namespace wayhouse::session {

void StopState::admit_script_page() {
  if (!begun_) return;
  script_refused_ = true;
  throw base::UserError("Wayhouse is stopping, and sends no more pages to the game.");
}

void StopState::await_work_under_way(std::chrono::milliseconds grace, const std::function<bool()>& idle,
                                     const std::function<bool()>& rows_awaited) const {
  const auto& now = clock_;
  auto deadline = now() + grace;
  for (auto seen = page_steps_.load(); !idle() && now() < deadline;) {
    const auto steps = page_steps_.load();
    if (rows_awaited()) {
      if (std::exchange(seen, steps) != steps) deadline = now() + grace;
    } else if (script_refused_) {
      // The min lets repeated passes only shorten the wait: a grace of 10 s leaves 2 s from the
      // first.
      deadline = std::min(deadline, now() + grace / 5);
    }
  }
}

}  // namespace wayhouse::session
