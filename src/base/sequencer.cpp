#include "base/sequencer.h"

#include "base/threads.h"

namespace wayhouse::base {

void Sequencer::fill(Place place, std::function<void()> action) {
  const auto state = state_.lock();
  if (place >= state->next) state->early.emplace(place, std::move(action));
  for (; const auto due = state->early.extract(state->next); ++state->next) run_reporting_failure(due.mapped());
}

void Sequencer::skip_empty_places() {
  for (Place place = state_.lock()->next, end = reserved_; place < end; ++place) fill(place, [] {});
}

}  // namespace wayhouse::base
