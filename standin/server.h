#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/certificate.h"

namespace wayhouse::standin {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string target;  ///< As on the wire.
  std::string path;
  Fields headers;
  std::string body;
  Fields params;    ///< The query, then the form, decoded.
  int connection;   ///< Counted from 1 in the order of accepting.
  std::string tls;  ///< The version, the cipher suite and the server name that was asked for; empty in plain.

  /// The empty text if there is none.
  std::string header(const std::string& name) const;
  std::string param(const std::string& name) const;
};

enum class Then { keep_open, close, reset };

struct Reply {
  std::string bytes{};
  Then then = Then::keep_open;
  std::chrono::milliseconds delay{};
  std::size_t held_until_request = 0;  ///< Held back until its connection has brought this many requests.
};

Reply answer(unsigned status, std::string body, const Fields& headers = {});
inline Reply page(std::string body, const Fields& headers = {}) { return answer(200, std::move(body), headers); }
Reply redirect(const std::string& location, Fields headers = {});

/// Runs on the connection's thread and may block it.
using Handler = std::function<Reply(const Request&)>;

struct ServerOptions {
  std::uint16_t port = 0;  ///< Any free one.
  bool record = true;
  std::optional<Certificate> tls{};
  bool old_tls = false;  ///< Speak only TLS 1.0 with suite 0x0035.
  /// Unless it keeps them open, each connection is closed or reset after its first answer, without saying so.
  Then after_each_answer = Then::keep_open;
  /// How long a connection stays open after the answer that ends it, reading nothing.
  std::chrono::milliseconds ends_after{};
  bool heeds_close = true;  ///< Whether a request that asks to close its connection is the last that is read there.
};

/// An HTTP server on the loopback interface that keeps connections alive and answers pipelined requests.
/// Safe to call from any thread.
class Server {
 public:
  explicit Server(Handler handler, const ServerOptions& options = {});
  ~Server();

  std::uint16_t port() const;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }

  /// Answers one path differently from now on.
  void route(const std::string& path, Handler handler);
  void route(const std::string& path, Reply reply);
  void restore(const std::string& path);

  /// What has been asked so far, in order: everything, or only for one path.
  std::vector<Request> requests(const std::string& path = "") const;
  void forget_requests();

  int open_connections() const;
  void close_connections();

 private:
  class Implementation;
  std::unique_ptr<Implementation> implementation_;
};

}  // namespace wayhouse::standin
