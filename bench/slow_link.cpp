/*
 * Accepts connections, opens one to the target port for each, and relays both directions
 * separately. In each direction one task stamps incoming bytes with a due time and another sleeps
 * until then before it sends them. Receiving thus goes on while earlier bytes wait, so the link
 * adds delay without holding back the flow.
 */
#include "slow_link.h"

#include <array>

#include "base/channel.h"
#include "http/connection.h"

namespace wayhouse::bench {
namespace {

using namespace std::chrono_literals;

struct Packet {
  std::chrono::steady_clock::time_point due;
  std::string bytes;
};

}  // namespace

SlowLink::SlowLink(std::uint16_t from, std::uint16_t to, std::chrono::milliseconds round_trip)
    : delay_(round_trip / 2), listener_(from) {
  tasks_.start([this, to] {
    while (auto accepted = listener_.accept()) {
      const auto client = std::make_shared<platform::Socket>(*std::move(accepted));
      const auto server = std::make_shared<platform::Socket>(http::connectTo({"127.0.0.1", to}, {}));
      relay(client, server);
      relay(server, client);
    }
  });
}

void SlowLink::relay(const std::shared_ptr<platform::Socket>& from, const std::shared_ptr<platform::Socket>& to) {
  const auto under_way = std::make_shared<base::Channel<Packet>>();
  tasks_.start([=, this] {
    std::array<char, 65536> buffer;
    try {
      while (const auto count = from->receive(buffer, 1h))
        under_way->push({std::chrono::steady_clock::now() + delay_, {buffer.data(), count}});
    } catch (const std::system_error&) {  // A reset is as good an end as any.
    }
    // The sending task still gets what is queued, then an empty batch that ends its loop. Only
    // then does it pass on the end of the stream.
    under_way->close();
  });
  tasks_.start([=] {
    for (auto packets = under_way->take_all(); !packets.empty(); packets = under_way->take_all()) {
      for (const auto& [due, bytes] : packets) {
        std::this_thread::sleep_until(due);
        to->send(bytes, 1h);
      }
    }
    to->finish_sending();
  });
}

}  // namespace wayhouse::bench
