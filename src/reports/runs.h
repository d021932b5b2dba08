#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "reports/pageload.h"

namespace wayhouse::reports {

/// Consecutive records of a log, at least one.
using Run = std::span<const LogPageload>;

using RunKey = bool (*)(const LogPageload&, const LogPageload&);

inline bool same_day(const LogPageload& a, const LogPageload& b) { return a.ascensionday == b.ascensionday; }
inline bool same_container(const LogPageload& a, const LogPageload& b) { return a.zonecontainer == b.zonecontainer; }
inline bool same_zone(const LogPageload& a, const LogPageload& b) { return a.zonename == b.zonename; }
inline bool same_turn(const LogPageload& a, const LogPageload& b) { return a.turn_before == b.turn_before; }

/// The longest stretches of records that agree in the key. One that comes back later starts a new run.
std::vector<Run> cut_into_runs(std::span<const LogPageload> records, RunKey same);

/// The turns played between two turn numbers: "#" for none, "12" or "12-14". Throws if `last` is before `first`.
std::string format_number_range(std::int64_t first, std::int64_t last);

enum class RangeStyle { entry, section };

/// The run's turn range in HTML: "(12)" for an entry line, "[12-14]" for the header of a section.
std::string turn_range_span(RangeStyle style, Run run);

/// "(+5 mus, +0 mys, -1 mox)"
std::string stat_change_text(Run run);

/// The line for the page loads of one turn, or no line if they spent none.
std::vector<std::string> turn_entry_lines(storage::Database& log, Run run);

}  // namespace wayhouse::reports
