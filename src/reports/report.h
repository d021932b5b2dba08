#pragma once

#include <string>

namespace wayhouse::reports {

/// The HTML report of the log in this database file: sections by day, zone container and zone, and in them one line
/// per turn, or that it has none yet, where the file is empty. Says on the console how many records it read.
std::string parse_log_database(const std::string& file);

}  // namespace wayhouse::reports
