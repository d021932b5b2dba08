#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/clock.h"

// Going past a limit fails that request alone; only silence also fails those written behind it.
namespace wayhouse::http {

inline constexpr std::size_t max_head_size = std::size_t{64} << 10;
// The game's forms carry no files: their longest fields are messages of some thousand characters, and their longest
// lists a field for each kind of item. Those bounds are generous for that, and keep a request from any web page cheap:
// a form is copied, decoded and printed for the logs and every script, which costs some forty times its size, and
// sixty for bytes above 127, each printed as four.
inline constexpr std::size_t max_browser_body_size = std::size_t{1} << 20;
inline constexpr std::size_t max_form_fields = 16'384;  ///< In the query and the body together.
inline constexpr std::size_t max_upstream_body_size = std::size_t{256} << 20;
inline constexpr int max_redirects = 20;

/// What tests need to change. The program runs with these values.
struct Options {
  std::chrono::milliseconds connect_limit = std::chrono::seconds(10);
  /// How long a peer may send nothing while its answer or its request is awaited.
  std::chrono::milliseconds silence_limit = std::chrono::seconds(60);
  /// A persistent connection that has been unused for longer is closed.
  std::chrono::milliseconds idle_limit = std::chrono::seconds(60);
  /// What that, and the pace of a console line that repeats, is measured by. Unlike the steady clock, it goes on while
  /// the machine sleeps.
  std::function<base::UtcTime()> clock = base::now;
  /// How long a browser gets to close its side after the answer.
  std::chrono::milliseconds close_limit = std::chrono::seconds(2);
  std::uint16_t tls_port = 443;
};

}  // namespace wayhouse::http
