#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/connection.h"

struct ssl_st;

namespace wayhouse::http {

/// A TLS connection, for one thread. A read fails, rather than coming back short, once the peer has closed.
class SslConn final : public ConnFunctionsBundle {
 public:
  /// Shakes hands with any version from TLS 1.0 on, the newest first. Throws unless the system's trust store
  /// ($SSL_CERT_FILE included) vouches for the server's certificate as one for `host`, a name or an IP address.
  SslConn(platform::Socket socket, const std::string& host, platform::Timeout silence_limit);

  /// Always throws: the end of a TLS stream does not mark the end of a body.
  std::string connGetContents() override;

  /// Sends the close notification, if the peer is still there to take it.
  void close();

 private:
  std::size_t receive(std::span<char> buffer) override;
  void send(std::string_view bytes) override;

  void complete(std::string_view step, const std::function<int()>& attempt);
  void sendRecords();
  bool receiveRecords();

  platform::Socket socket_;
  platform::Timeout silence_limit_;
  std::unique_ptr<ssl_st, void (*)(ssl_st*)> session_;
};

}  // namespace wayhouse::http
