#pragma once

#include <string>

#include "support/process.h"
#include "support/sandbox.h"

namespace wayhouse {

/// Debian's tinyproxy on a free loopback port, configured in the working directory. It answers one request per
/// connection and then closes it, without saying so. Destruction stops it.
class Tinyproxy {
 public:
  /// Waits until it listens.
  Tinyproxy();

  /// "127.0.0.1:port", as $WAYHOUSE_USE_PROXY_SERVER takes it.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_.number()); }

 private:
  const ReservedPort port_;
  Process process_;
};

}  // namespace wayhouse
