/*
 * Cuts records into runs and words what a report says of one: turn range, stat changes and entry
 * line. Range and changes set the first record's values before against the last record's values
 * after, so ups and downs in between do not show. Both ends are read unchecked, so a run must not
 * be empty.
 */
#include "reports/runs.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/errors.h"
#include "base/numbers.h"
#include "reports/descriptions.h"

namespace wayhouse::reports {

std::vector<Run> cut_into_runs(std::span<const LogPageload> records, RunKey same) {
  std::vector<Run> runs;
  while (!records.empty()) {
    // Each record is compared with the first of its run, not with its neighbour.
    const auto end = std::ranges::find_if(records, [&](const auto& record) { return !same(records.front(), record); });
    runs.emplace_back(records.begin(), end);
    records = {end, records.end()};
  }
  return runs;
}

std::string format_number_range(std::int64_t first, std::int64_t last) {
  if (first > last)
    throw base::UserError(fmt::format("format_number_range: turn {} is followed by turn {}", first, last));
  if (first == last) return "#";
  // `last` is the next turn to be played and so not part of the range: 12 and 13 give "12", 12 and
  // 15 give "12-14".
  return first == last - 1 ? std::to_string(first) : fmt::format("{}-{}", first, last - 1);
}

std::string turn_range_span(RangeStyle style, Run run) {
  const auto range = format_number_range(run.front().turn_before, run.back().turn_after);
  return style == RangeStyle::entry ? fmt::format(R"(<span class="turnrange inside pageload">({})</span>)", range)
                                    : fmt::format(R"(<span class="turnrange inside">[{}]</span>)", range);
}

std::string stat_change_text(Run run) {
  const auto change = [&](std::size_t stat) {
    return base::checked_subtract(run.back().stats_after[stat], run.front().stats_before[stat]);
  };
  return fmt::format("({:+} mus, {:+} mys, {:+} mox)", change(0), change(1), change(2));
}

std::vector<std::string> turn_entry_lines(storage::Database& log, Run run) {
  if (run.front().turn_before == run.back().turn_after) return {};
  return {fmt::format("{} {}<br>\n", turn_range_span(RangeStyle::entry, run), describe_turn(log, run))};
}

}  // namespace wayhouse::reports
