/*
 * Builds the lines of the text logs and queues them on the channels of the request context. An
 * interval is two separate lines, tied by a depth counter that the context refers to:
 * begin_interval raises it and returns the old depth, which end_interval needs back. Post
 * parameters pass through maskPasswords before they are printed.
 */
#include "session/text_logs.h"

#include <algorithm>

#include <fmt/compile.h>

#include "base/notation.h"
#include "text/secrets.h"

namespace wayhouse::session {
namespace {

using namespace std::chrono_literals;

/// Appends the time, filled to 35 columns.
void append_time(std::string& line, base::UtcTime time) {
  // Counted from the present length, since the line already holds its opening bracket. The resize
  // pads a shorter time and would cut a longer one.
  const auto width = line.size() + 35;
  line += base::format_utc_time(time);
  line.resize(width, ' ');
}

/// Appends it with one decimal, a half rounding up, right-aligned in `width` columns, and then "ms".
void append_milliseconds(std::string& line, std::chrono::nanoseconds elapsed, std::size_t width) {
  // Rounds the magnitude and puts the sign back as text: 1250us gives (1250 + 50) / 100 = 13
  // tenths, so "1.3", and -1250us gives "-1.3".
  const auto tenths = (abs(elapsed) + 50us) / 100us;
  const auto number = fmt::format(FMT_COMPILE("{}{}.{}"), elapsed < 0ns ? "-" : "", tenths / 10, tenths % 10);
  // The min keeps the unsigned difference from wrapping when the number is wider than its column.
  line.append(width - std::min(width, number.size()), ' ').append(number).append("ms");
}

std::string interval_line(base::UtcTime time, int depth, char marker, std::string_view label) {
  std::string line = "  [";
  line.reserve(80 + label.size());
  append_time(line, time);
  // A negative depth would convert to a huge count, hence the max.
  line.append(" ").append(std::max(depth, 0), ':').append(1, marker).append("] ").append(label);
  return line;
}

void queue_log_item(const RequestContext& context, LogFile file, std::string line) {
  if (auto* channel = context.logChannels.logChan) channel->append(file, std::move(line));
}

}  // namespace

namespace detail {

OpenInterval begin_interval(const RequestContext& context, std::string_view label) {
  // Keeps the depth from before the increment, so that the end line is indented like its start.
  const OpenInterval interval{base::now(), (*context.requestResources.logDepthRef)++};
  queue_log_item(context, LogFile::timing, interval_line(interval.start, interval.depth, '>', label));
  return interval;
}

void end_interval(const RequestContext& context, std::string_view label, OpenInterval interval) {
  --*context.requestResources.logDepthRef;
  const auto end = base::now();
  auto line = interval_line(end, interval.depth, '<', label);
  append_milliseconds(line += " (", end - interval.start, 7);
  queue_log_item(context, LogFile::timing, std::move(line += ')'));
}

void append_lua_line(const RequestContext& context, std::string_view label, std::chrono::nanoseconds elapsed) {
  std::string line = "[";
  append_milliseconds(line, elapsed, 8);
  queue_log_item(context, LogFile::lua, std::move(line.append("] ").append(label)));
}

}  // namespace detail

void log_request_time(const RequestContext& context, std::string_view label, const text::Uri& uri) {
  queue_log_item(context, LogFile::timing, fmt::format("{}: {}", label, uri));
}

void http_log_line(const RequestContext& context, const text::Uri& uri, const text::PostParams& params,
                   base::UtcTime start, base::UtcTime end) {
  std::string line = "[";
  // The stamp is the time of logging; `start` and `end` show only as their difference.
  append_time(line, base::now());
  append_milliseconds(line += "] [", end - start, 8);
  line += fmt::format("] {}", uri);
  if (params) line += ' ' + base::show(text::maskPasswords(*params));
  context.logChannels.httpLogChan->append(LogFile::http, std::move(line));
}

void log_retrieved_file(const RequestContext& context, std::string_view printed_name, const text::PostParams& params) {
  const auto masked = params ? text::PostParams(text::maskPasswords(*params)) : std::nullopt;
  queue_log_item(context, LogFile::downloads, fmt::format("{}  {}", printed_name, base::show(masked)));
}

}  // namespace wayhouse::session
