#include "support/tinyproxy.h"

#include <string>
#include <vector>

#include <fmt/core.h>

#include "platform/files.h"
#include "platform/socket.h"

namespace wayhouse {
namespace {

/// Its command, once its configuration is written.
std::vector<std::string> configured(std::uint16_t port) {
  platform::write_file("tinyproxy.conf", fmt::format("Port {}\nListen 127.0.0.1\nTimeout 600\nMaxClients 100\n"
                                                     "LogLevel Critical\n",
                                                     port));
  return {"tinyproxy", "-d", "-c", "tinyproxy.conf"};
}

}  // namespace

Tinyproxy::Tinyproxy() : process_(configured(port_.number()), "tinyproxy-errors") {
  const auto address = platform::resolve_host("127.0.0.1")->front();
  const auto connect = [&] { platform::newTCPSocket().connect(address, port_.number(), 10s); };
  EXPECT_TRUE(eventually([&] { return failure_of(connect) == "(no failure)"; }));
}

}  // namespace wayhouse
