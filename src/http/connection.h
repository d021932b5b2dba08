#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/limits.h"
#include "platform/socket.h"
#include "text/uri.h"

namespace wayhouse::http {

/// A buffered stream of bytes that knows nothing of HTTP but the limits on its messages. Memory is taken as bytes
/// arrive, never as a count claims.
class ConnFunctionsBundle {
 public:
  virtual ~ConnFunctionsBundle() = default;

  /// `count` bytes, or fewer if the stream ends first.
  std::string connGetBlock(std::size_t count);

  /// The next line. It ends in "\n" even if the stream ended first. Throws if nothing is left.
  std::string connGetLine();

  /// The same, with the empty text if nothing is left.
  std::string connGetLineOrEnd();

  /// Everything up to the end of the stream.
  virtual std::string connGetContents();

  /// Sends nothing until connFlush, so that a head and its body leave together.
  void connPut(std::string_view bytes) { pending_output_ += bytes; }
  void connFlush();

  /// Waits for the next byte. False if the stream ends first.
  bool awaitInput();

  /// Whether a read has met the end of the stream.
  bool ended() const { return ended_; }

 protected:
  /// Waits for input. Returns 0 at the end of the stream.
  virtual std::size_t receive(std::span<char> buffer) = 0;
  virtual void send(std::string_view bytes) = 0;

  bool hasBufferedInput() const { return !unread_input_.empty(); }

 private:
  static constexpr std::size_t buffer_size = std::size_t{64} << 10;

  std::string_view take(std::size_t at_most);

  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
  std::string_view unread_input_;
  bool ended_ = false;
  std::string pending_output_;
};

/// A TCP connection. One thread may write while another reads.
class PlainConnection final : public ConnFunctionsBundle {
 public:
  PlainConnection(platform::Socket socket, platform::Timeout silence_limit)
      : socket_(std::move(socket)), silence_limit_(silence_limit) {}

  /// Whether the peer has closed its side or sent something that has not been read.
  bool hasInput() const { return hasBufferedInput() || socket_.has_input(); }

  platform::Socket& socket() { return socket_; }

 private:
  std::size_t receive(std::span<char> buffer) override { return socket_.receive(buffer, silence_limit_); }
  void send(std::string_view bytes) override { socket_.send(bytes, silence_limit_); }

  platform::Socket socket_;
  platform::Timeout silence_limit_;
};

struct Endpoint {
  std::string host;
  std::uint16_t port;
};

/// The host and port of "host" or "host:port"; the port is 80 unless it is named. Throws UserError.
Endpoint parseEndpoint(std::string_view authority);

/// "host" or "host:port", as the Host header has it.
std::string hostText(const text::Authority& authority);

/// Throws UserError for a host that cannot be found, and std::system_error that names the host and port for a connect
/// that fails.
platform::Socket connectTo(const Endpoint& endpoint, const Options& options);

/// Connects to the host and port of an absolute URL, whatever its scheme.
platform::Socket openTCPConnection(std::string_view server_url, const Options& options);

/// "proxy://host:port/" if $WAYHOUSE_USE_PROXY_SERVER names a proxy for our plain connections: of what follows the host
/// and the optional port, nothing is used. Throws UserError if it has no host, or a scheme.
std::optional<std::string> upstreamProxyUrl();

}  // namespace wayhouse::http
