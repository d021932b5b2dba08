#pragma once

#include <chrono>
#include <cstdint>

#include "base/threads.h"
#include "platform/socket.h"

namespace wayhouse::bench {

/// Relays connections from one port to another and delays every byte by half the round trip in each direction.
/// Opening a connection costs nothing extra.
class SlowLink {
 public:
  SlowLink(std::uint16_t from, std::uint16_t to, std::chrono::milliseconds round_trip);
  ~SlowLink() { listener_.close(); }

 private:
  void relay(const std::shared_ptr<platform::Socket>& from, const std::shared_ptr<platform::Socket>& to);

  const std::chrono::microseconds delay_;
  platform::Listener listener_;
  base::TaskPool tasks_;
};

}  // namespace wayhouse::bench
