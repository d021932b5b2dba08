#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/clock.h"
#include "base/console.h"
#include "session/context.h"

// The lines of the four text logs. Nothing here waits for a file, and passwords are masked.
namespace wayhouse::session {

namespace detail {

struct OpenInterval {
  base::UtcTime start;
  int depth;
};

OpenInterval begin_interval(const RequestContext& context, std::string_view label);
void end_interval(const RequestContext& context, std::string_view label, OpenInterval interval);
void append_lua_line(const RequestContext& context, std::string_view label, std::chrono::nanoseconds elapsed);

/// Returns the action's result, if it has one, after calling `then`.
auto run_then(auto& action, auto then) {
  if constexpr (std::is_void_v<decltype(action())>) {
    action();
    then();
  } else {
    auto result = action();
    then();
    return result;
  }
}

}  // namespace detail

/// "timing-log.txt": the line that opens a browser request.
void log_request_time(const RequestContext& context, std::string_view label, const text::Uri& uri);

/// "timing-log.txt": runs the action between a start line and an end line, indented by how many intervals are open.
/// A failure is reported on the console and thrown on; it leaves the interval open.
auto log_time_interval(const RequestContext& context, std::string_view label, auto action) {
  const auto interval = detail::begin_interval(context, label);
  try {
    return detail::run_then(action, [&] { detail::end_interval(context, label, interval); });
  } catch (const std::exception& error) {
    base::console_line("log:{} exception: {}", label, error.what());
    throw;
  }
}

/// "lua-log.txt": runs the action and, if it succeeds, logs how long it took.
auto lua_log_line(const RequestContext& context, std::string_view label, auto action) {
  const auto start = base::now();
  return detail::run_then(action, [&] { detail::append_lua_line(context, label, base::now() - start); });
}

/// "lua-log.txt": a line that times nothing.
inline void lua_log_line(const RequestContext& context, std::string_view label) {
  detail::append_lua_line(context, label, {});
}

/// "http-log.txt": one answer of the game.
void http_log_line(const RequestContext& context, const text::Uri& uri, const text::PostParams& params,
                   base::UtcTime start, base::UtcTime end);

/// "files-downloaded.txt": one page, named by a printed value.
void log_retrieved_file(const RequestContext& context, std::string_view printed_name, const text::PostParams& params);

}  // namespace wayhouse::session
