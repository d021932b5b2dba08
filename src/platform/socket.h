#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"

// TCP over IPv4. Every wait has a limit, and a closed peer never raises a signal. Failures, a limit that has passed
// among them, are std::system_error.
namespace wayhouse::platform {

struct Ipv4Address {
  std::uint32_t in_network_order;
};

/// The address that a dotted text spells, or else those that the name resolves to. None when the lookup fails; an empty
/// list for a known name that has no such address.
std::optional<std::vector<Ipv4Address>> resolve_host(const std::string& host);

/// Whether the text is an IPv4 address in any of the spellings that resolve_host takes without a lookup.
bool is_ip_address(const std::string& host);

/// One thread may send while another receives.
class Socket {
 public:
  void connect(Ipv4Address address, std::uint16_t port, Timeout limit);

  /// Waits for input and stores what has arrived. Returns 0 once the peer has closed its side.
  std::size_t receive(std::span<char> buffer, Timeout silence_limit);

  /// Sends all the bytes.
  void send(std::string_view bytes, Timeout silence_limit);

  /// Sends what the system takes without waiting, and returns the count.
  std::size_t send_what_fits(std::string_view bytes);

  /// Waits until it takes more, or until `limit` has passed.
  void wait_for_room(Timeout limit) const;

  /// Whether receive() would return at once: with bytes, the end of the stream or an error.
  bool has_input() const;

  /// Waits for that, but not beyond `limit` or the moment when `stop` is set.
  bool wait_for_input(Timeout limit, const Event& stop) const;

  /// Tells the peer that nothing more is coming.
  void finish_sending();

  /// Ends the waits of other threads on this socket, and fails later ones.
  void interrupt();

 private:
  friend Socket newTCPSocket();
  friend class Listener;
  explicit Socket(Descriptor descriptor) : descriptor_(std::move(descriptor)) {}

  void await(Readiness readiness, Timeout limit, const char* operation) const;

  Descriptor descriptor_;
};

/// An unconnected socket with keep-alive on, which sends small writes without delay.
Socket newTCPSocket();

/// A socket that listens on the loopback interface. Safe to call from any thread.
class Listener {
 public:
  explicit Listener(std::uint16_t port);

  /// Waits for the next connection; of several threads that wait, one is woken. A connection that has sent nothing yet
  /// is held back for a moment. Returns none once the listener is closed.
  std::optional<Socket> accept();

  /// Refuses further connections and ends the waits in accept().
  void close();

 private:
  Socket socket_;
  std::atomic<bool> closed_ = false;
};

}  // namespace wayhouse::platform
