/*
 * Keeps a numbered sequence for each session: reserve hands out the next number, and fill stores
 * an action under its number, then runs those that are due. Queuing, giving up and skipping all go
 * through fill, so a place gets one turn however they overlap.
 */
#include "session/page_rows.h"

#include <algorithm>
#include <vector>

#include "base/threads.h"

namespace wayhouse::session {

PageRows::Place PageRows::reserve(const std::string& session_id, const std::shared_ptr<const LoadedState>& state) {
  auto claim = state ? databases_.claim_logs(state->stateKey.characterName, state->stateKey.ascensionNumber) : nullptr;
  auto& sequence = sequences_.lock()->try_emplace(session_id).first->second;
  return {&sequence, sequence.lock()->reserved++, std::move(claim)};
}

bool PageRows::idle() {
  const auto sequences = sequences_.lock();
  return std::ranges::all_of(*sequences, [](auto& entry) {
    const auto sequence = entry.second.lock();
    return sequence->next == sequence->reserved;
  });
}

void PageRows::skip_empty_places() {
  // The pointers are gathered first so that the map is not locked while fill runs actions.
  std::vector<base::Guarded<Sequence>*> all;
  for (auto& [session_id, sequence] : *sequences_.lock()) all.push_back(&sequence);
  for (auto* sequence : all) {
    // With next 2, reserved 5 and a row waiting at 3, filling 2 also runs that row, 3 is then
    // ignored, and 4 is skipped.
    for (auto place = sequence->lock()->next, end = sequence->lock()->reserved; place < end; ++place)
      fill(*sequence, place, [] {});
  }
}

void PageRows::fill(base::Guarded<Sequence>& sequence, std::uint64_t place, std::function<void()> action) {
  // The lock is held while actions run, which keeps them in order across threads.
  const auto state = sequence.lock();
  // A place whose turn has passed is ignored, and emplace keeps an action already stored, so the
  // destructor cannot displace a queued row.
  if (place >= state->next) state->early.emplace(place, std::move(action));
  // If 1 and 2 come first, they wait; filling 0 then runs all three and leaves next at 3.
  for (; const auto due = state->early.extract(state->next); ++state->next) base::run_reporting_failure(due.mapped());
}

PageRows::Place::~Place() {
  fill(*sequence_, number_, [] {});
}

void PageRows::Place::queue(std::function<void()> write_row) {
  // The claim lasts until the row is on its log's queue, where close_log_db sees it.
  fill(*sequence_, number_, [write_row = std::move(write_row), claim = std::move(claim_)] { write_row(); });
}

}  // namespace wayhouse::session
