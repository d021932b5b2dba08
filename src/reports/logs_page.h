#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wayhouse::reports {

/// Without `which`, the HTML list of the stored logs, whose links carry `pwd`.
///
/// With it, the report of the log of that stem ("Hero-3"), which is also saved as "parsed-log-<stem>.html". The log is
/// read from a scratch copy in the working directory, so one call at a time may do this; the log itself may be written
/// to meanwhile, and read by other programs. A log that has no page loads yet, not even a file, gets a report that
/// says so. One that another program holds exclusively for longer than the lock wait fails with a UserError that says
/// it is in use. If the copy or the report cannot be written, neither stays behind.
std::string make_logs_page(const std::optional<std::string>& which, std::string_view pwd);

}  // namespace wayhouse::reports
