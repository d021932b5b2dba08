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

std::uint16_t configured_port() {
  const auto value = platform::lookupEnvVar("WAYHOUSE_PORT").value_or("18481");
  const auto port = base::maybeRead<std::int64_t>(value).value_or(0);
  if (port < 1 || port > 65535)
    throw base::UserError("WAYHOUSE_PORT must be a number from 1 to 65535, not " + base::show(value));
  return static_cast<std::uint16_t>(port);
}

ProxyServer::ProxyServer(std::uint16_t port, const platform::Event& stop, const http::Options& options)
    : listener_(port), port_(port), services_(stop, options) {}

void ProxyServer::runproxyserver(std::chrono::milliseconds grace) {
  services_.chores.start([this] { startup_thread(); });
  accept_loop();
  listener_.reset();

  auto& resources = services_.resources;
  resources.tasks.wait_until_idle(grace);
  resources.databases.finish();
  resources.logWriter.finish();
}

void ProxyServer::startup_thread() {
  try {
    services_.data_files.update_data_files();
  } catch (const std::exception& error) {
    base::console_line("Failed to update data files: {}", error.what());
  }
  services_.data_files_loaded = true;
  try {
    if (platform::lookupEnvVar("WAYHOUSE_LAUNCH_BROWSER") != "0") platform::open_browser(port_);
  } catch (const std::system_error& error) {
    base::console_line("Could not open the browser: {}", error.what());
  }
}

void ProxyServer::accept_loop() {
  for (;;) {
    try {
      auto socket = listener_->accept(services_.stop);
      if (!socket) return;
      services_.resources.tasks.start([this, socket = std::make_shared<platform::Socket>(*std::move(socket))] {
        handle_connection(services_, std::move(*socket));
      });
    } catch (const std::exception& error) {
      // Out of descriptors or threads, most likely. The pause lets the connections under way give some back.
      base::console_line("accept error: {}", error.what());
      if (services_.stop.wait(std::chrono::milliseconds(100))) return;
    }
  }
}

}  // namespace wayhouse::server
