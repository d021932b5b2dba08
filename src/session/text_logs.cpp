#include "session/text_logs.h"

#include <algorithm>

#include <fmt/compile.h>

#include "base/notation.h"
#include "text/secrets.h"

namespace wayhouse::session {
namespace {

using namespace std::chrono_literals;

/// With one decimal; a half rounds up.
std::string milliseconds(std::chrono::nanoseconds elapsed) {
  const auto tenths = (abs(elapsed) + 50us) / 100us;
  return fmt::format(FMT_COMPILE("{}{}.{}"), elapsed < 0ns ? "-" : "", tenths / 10, tenths % 10);
}

std::string interval_line(base::UtcTime time, int depth, char marker, std::string_view label) {
  const std::string indentation(std::max(depth, 0), ':');
  return fmt::format(FMT_COMPILE("  [{:<35} {}{}] {}"), base::format_utc_time(time), indentation, marker, label);
}

void queue_log_item(const RequestContext& context, LogFile file, std::string line) {
  if (auto* channel = context.logChannels.logChan) channel->append(file, std::move(line));
}

}  // namespace

namespace detail {

OpenInterval begin_interval(const RequestContext& context, std::string_view label) {
  const OpenInterval interval{base::now(), (*context.requestResources.logDepthRef)++};
  queue_log_item(context, LogFile::timing, interval_line(interval.start, interval.depth, '>', label));
  return interval;
}

void end_interval(const RequestContext& context, std::string_view label, OpenInterval interval) {
  --*context.requestResources.logDepthRef;
  const auto end = base::now();
  queue_log_item(context, LogFile::timing,
                 interval_line(end, interval.depth, '<', label) +
                     fmt::format(FMT_COMPILE(" ({:>7}ms)"), milliseconds(end - interval.start)));
}

void append_lua_line(const RequestContext& context, std::string_view label, std::chrono::nanoseconds elapsed) {
  queue_log_item(context, LogFile::lua, fmt::format(FMT_COMPILE("[{:>8}ms] {}"), milliseconds(elapsed), label));
}

}  // namespace detail

void log_request_time(const RequestContext& context, std::string_view label, const text::Uri& uri) {
  queue_log_item(context, LogFile::timing, fmt::format("{}: {}", label, uri));
}

void http_log_line(const RequestContext& context, const text::Uri& uri, const text::PostParams& params,
                   base::UtcTime start, base::UtcTime end) {
  auto line = fmt::format("[{:<35}] [{:>8}ms] {}", base::format_utc_time(base::now()), milliseconds(end - start), uri);
  if (params) line += ' ' + base::show(text::maskPasswords(*params));
  context.logChannels.httpLogChan->append(LogFile::http, std::move(line));
}

void log_retrieved_file(const RequestContext& context, std::string_view printed_name, const text::PostParams& params) {
  const auto masked = params ? text::PostParams(text::maskPasswords(*params)) : std::nullopt;
  queue_log_item(context, LogFile::downloads, fmt::format("{}  {}", printed_name, base::show(masked)));
}

}  // namespace wayhouse::session
