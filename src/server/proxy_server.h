#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>

#include "base/clock.h"
#include "base/guarded.h"
#include "platform/socket.h"
#include "server/services.h"

namespace wayhouse::server {

/// $WAYHOUSE_PORT, or else 18481. Throws UserError unless it is a number from 1 to 65535.
std::uint16_t configured_port();

/// The whole proxy. Destruction waits for all of its work, which a script can make last for ever.
class ProxyServer {
 public:
  /// Listens on the loopback interface. Setting `stop_requested` ends runproxyserver.
  ProxyServer(std::uint16_t port, const platform::Event& stop_requested, const http::Options& options = {});

  /// Updates the data files, opens the browser, and serves until it is stopped. From then on scripts get no more pages.
  /// The work under way gets `grace` to end, counted anew for as long as pages await their rows and make progress.
  /// It returns once all queued rows, state and log lines are written.
  void runproxyserver(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  void startup_thread();
  void accept_loop();
  void start_accepting();
  std::optional<platform::Socket> next_connection();
  void report_accept_error(const std::system_error& error);

  platform::Listener listener_;
  std::atomic<int> threads_accepting_ = 0;
  /// While no descriptor is left, every accepting thread fails ten times a second. One line a second says as much.
  base::Guarded<std::optional<base::UtcTime>> accept_error_reported_;
  const std::uint16_t port_;
  Services services_;
};

}  // namespace wayhouse::server
