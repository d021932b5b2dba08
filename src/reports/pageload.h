#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/database.h"
#include "text/uri.h"

namespace wayhouse::reports {

/// Muscle, mysticality and moxie.
using Stats = std::array<std::int64_t, 3>;

/// What a report needs to know of one row of a log. The page text stays in the database.
struct LogPageload {
  std::int64_t logidx;
  text::Uri uri;
  text::Uri effuri;          ///< Where the page came from in the end.
  std::int64_t turn_before;  ///< The number of the next turn to be played.
  std::int64_t turn_after;
  std::int64_t ascensionday;
  std::string zonename;
  std::string zonecontainer;
  Stats stats_before;
  Stats stats_after;
  bool trail_before;
  bool trail_after;
};

/// The records of the rows of storage::select_pageloads_sql, in order. Page loads after the end of the run are left
/// out, and so, with two console lines, is a row that lacks a field. Throws for a row that holds no status at all.
std::vector<LogPageload> read_pageloads(storage::Statement& rows);

}  // namespace wayhouse::reports
