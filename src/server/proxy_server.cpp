/*
 * Runs the proxy from start to orderly stop. runproxyserver hands the data files and the browser
 * launch to a chore, starts one accepting thread and then sleeps until a stop is requested.
 * Accepting threads multiply as needed, guided by the shared count threads_accepting_. On a stop,
 * the listener closes first, then the work under way gets its grace, and only then are the rows,
 * the databases and the log writer finished.
 */
#include "server/proxy_server.h"

#include <system_error>

#include "base/console.h"
#include "base/errors.h"
#include "base/notation.h"
#include "base/notation_reader.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "server/browser_connection.h"

namespace wayhouse::server {
namespace {

using namespace std::chrono_literals;

constexpr int enough_threads_accepting = 3;

}  // namespace

std::uint16_t configured_port() {
  const auto value = platform::lookupEnvVar("WAYHOUSE_PORT").value_or("18481");
  // Text that is no number becomes 0 and fails the range check. Reading 64 bits lets 70000 be
  // refused, where a cast to 16 bits first would have made it 4464.
  const auto port = base::maybeRead<std::int64_t>(value).value_or(0);
  if (port < 1 || port > 65535)
    throw base::UserError("WAYHOUSE_PORT must be a number from 1 to 65535, not " + base::show(value));
  return static_cast<std::uint16_t>(port);
}

ProxyServer::ProxyServer(std::uint16_t port, const platform::Event& stop_requested, const http::Options& options)
    : listener_(port), port_(port), services_(stop_requested, options) {}

void ProxyServer::runproxyserver(std::chrono::milliseconds grace) {
  services_.chores.start([this] { startup_thread(); });
  auto& resources = services_.resources;
  start_accepting();
  // A wait that runs out after the hour is simply repeated.
  while (!services_.stop_requested.wait(1h)) {
  }
  resources.stopping.begin();
  listener_.close();
  resources.stopping.await_work_under_way(
      grace, [&] { return resources.tasks.wait_until_idle(50ms); }, [&] { return !resources.pageRows.idle(); });
  resources.pageRows.skip_empty_places();
  resources.databases.finish();
  resources.logWriter.finish();
}

void ProxyServer::startup_thread() {
  try {
    services_.data_files.update_data_files();
  } catch (const std::exception& error) {
    base::console_line("Failed to update data files: {}", error.what());
  }
  // Set after a failed update too: it tells that the attempt is over, not that the files are new.
  services_.data_files_loaded = true;
  try {
    // Only the exact value "0" keeps the browser closed; an unset variable opens it.
    if (platform::lookupEnvVar("WAYHOUSE_LAUNCH_BROWSER") != "0") platform::open_browser(port_);
  } catch (const std::system_error& error) {
    base::console_line("Could not open the browser: {}", error.what());
  }
}

/// The thread that accepts a connection also serves it, which spares each page the waking of another. So several
/// threads run this loop: the last to leave accept() starts one more, and one that finds enough others there ends.
void ProxyServer::accept_loop() {
  // A thread back from serving joins as the third if two others are accepting, and ends if three
  // are.
  while (threads_accepting_ < enough_threads_accepting) {
    ++threads_accepting_;
    auto socket = next_connection();
    const auto arrival = services_.browsers.arrived();
    // Decrement and test are one atomic step, so when several threads leave together, just one of
    // them sees zero and starts a successor.
    const bool none_left = --threads_accepting_ == 0;
    // Comes after the decrement, so the count stays right, and before a successor could be
    // started.
    if (!socket) return;
    try {
      if (none_left) start_accepting();
    } catch (const std::system_error& error) {
      report_accept_error(error);  // Later connections wait for this one.
    }
    handle_connection(services_, *std::move(socket), arrival);
  }
}

void ProxyServer::start_accepting() {
  services_.resources.tasks.start([this] { accept_loop(); });
}

std::optional<platform::Socket> ProxyServer::next_connection() {
  for (;;) {
    try {
      return listener_.accept();
    } catch (const std::system_error& error) {
      // Out of descriptors, most likely. The pause lets the connections under way give some back.
      report_accept_error(error);
      if (services_.stop_requested.wait(100ms)) return std::nullopt;
    }
  }
}

void ProxyServer::report_accept_error(const std::system_error& error) {
  const auto now = services_.resources.httpOptions.clock();
  {
    auto reported = accept_error_reported_.lock();
    // The first comparison copes with a clock that was set back. After a report at 10.0 s, an
    // error at 10.4 s is dropped, while those at 11.0 s or 9.0 s are printed; without it, 9.0 s
    // would count as less than a second later.
    if (*reported && now >= **reported && now - **reported < 1s) return;
    *reported = now;
  }
  // Printed outside the lock, so that a slow console does not hold up the other threads.
  base::console_line("accept error: {}", error.what());
}

}  // namespace wayhouse::server
