#include <cstdlib>

#include "base/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "server/proxy_server.h"
#include "storage/directories.h"

namespace wayhouse {
namespace {

void announce_start() {
  if (platform::file_exists("scripts/process-page.lua")) {
    base::console_line("Starting...");
  } else {
    base::console_line(
        "WARNING: Trying to start without required files in the \"scripts\" directory.\n"
        "         Did you unzip the files correctly?");
  }
}

[[noreturn]] void finish(int status) {
  base::console_line("Done! (main finished)");
  // All that matters has been written. Destructors would wait for a download or a script that may never end.
  std::_Exit(status);
}

[[noreturn]] void run() {
  base::use_line_buffering();
  announce_start();
  try {
    storage::prepareDirectories();
    server::ProxyServer server(server::configured_port(), platform::catch_stop_signals());
    server.runproxyserver();
    finish(EXIT_SUCCESS);
  } catch (const std::exception& error) {
    base::console_line("mainError: {}", error.what());
    finish(EXIT_FAILURE);
  }
}

}  // namespace
}  // namespace wayhouse

int main() { wayhouse::platform::with_network_init(wayhouse::run); }
