/*
 * Runs an HTTP server with one thread that accepts and one for each connection. A connection's
 * thread parses requests in converse, has handle pick the route or the default handler, and writes
 * the replies in the order of the requests. mutex_ guards the routes, the recorded requests, the
 * open connections and the stopping flag, while changed_ wakes pauses and the destructor. Stopping
 * depends on order: accepting ends first, then the connections are shut down, then the destructor
 * waits until their threads have removed them.
 */
#include "standin/server.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/core.h>

namespace wayhouse::standin {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

// The first of several equal names wins, so a query parameter hides a form field of the same name.
// Names are compared with case, header names too.
std::string first_named(const Fields& fields, const std::string& name) {
  const auto found = std::ranges::find(fields, name, &Fields::value_type::first);
  return found == fields.end() ? "" : found->second;
}

// Turns "a%2Fb+c" into "a/b c". For "%zz" std::stoi throws, which ends the connection in serve.
std::string unescape(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += text[i] == '+' ? ' ' : text[i];
    }
  }
  return plain;
}

void add_params(Fields& params, const std::string& form) {
  std::istringstream fields(form);
  for (std::string field; std::getline(fields, field, '&');) {
    // A field without an equals sign gets an empty value: "a=1&b" gives a as "1" and b as "".
    const auto equals = field.find('=');
    params.emplace_back(unescape(field.substr(0, equals)),
                        equals == field.npos ? "" : unescape(field.substr(equals + 1)));
  }
}

Request to_request(const http::request<http::string_body>& message, int connection, const std::string& tls) {
  Request request{
      std::string(message.method_string()), std::string(message.target()), {}, {}, message.body(), {}, connection, tls};
  for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
  const auto& target = request.target;
  const auto start = target.starts_with('/') ? 0 : target.find('/', target.find("//") + 2);
  const auto query = target.find('?');
  request.path = target.substr(start, query - start);
  if (query != target.npos) add_params(request.params, target.substr(query + 1));
  add_params(request.params, request.body);
  return request;
}

asio::ssl::context tls_context(const Certificate& certificate, bool old_tls) {
  asio::ssl::context context(asio::ssl::context::tls_server);
  // OpenSSL's higher levels refuse TLS 1.0 and short keys.
  SSL_CTX_set_security_level(context.native_handle(), 0);
  if (old_tls) {
    // Equal lower and upper bounds leave the client no other version to negotiate.
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context.native_handle(), TLS1_VERSION);
    SSL_CTX_set_cipher_list(context.native_handle(), "AES256-SHA");
  }
  context.use_certificate(asio::buffer(certificate.certificate), asio::ssl::context::pem);
  context.use_private_key(asio::buffer(certificate.key), asio::ssl::context::pem);
  return context;
}

std::string describe_tls(SSL* session) {
  const char* name = SSL_get_servername(session, TLSEXT_NAMETYPE_host_name);
  return fmt::format("{} {} {}", SSL_get_version(session), SSL_get_cipher_name(session), name ? name : "-");
}

}  // namespace

std::string Request::header(const std::string& name) const { return first_named(headers, name); }

std::string Request::param(const std::string& name) const { return first_named(params, name); }

Reply answer(unsigned status, std::string body, const Fields& headers) {
  http::response<http::string_body> response;
  response.result(status);
  for (const auto& [name, value] : headers) response.insert(name, value);
  response.body() = std::move(body);
  // Sets Content-Length from the body, without which a client could not tell where the answer ends
  // on a connection that stays open.
  response.prepare_payload();
  // A "Connection: close" among the given headers also makes the server close, so the bytes and
  // the behaviour agree.
  return {(std::ostringstream() << response).str(), response.keep_alive() ? Then::keep_open : Then::close};
}

Reply redirect(const std::string& location, Fields headers) {
  headers.emplace_back("Location", location);
  return answer(302, "", headers);
}

class Server::Implementation {
 public:
  Implementation(Handler handler, const ServerOptions& options)
      : handler_(std::move(handler)),
        record_(options.record),
        after_each_answer_(options.after_each_answer),
        ends_after_(options.ends_after),
        heeds_close_(options.heeds_close),
        acceptor_(io_, {asio::ip::address_v4::loopback(), options.port}),
        port_(acceptor_.local_endpoint().port()) {
    if (options.tls) tls_ = tls_context(*options.tls, options.old_tls);
    // Started last, since the thread uses members that are declared after the acceptor.
    accepting_ = std::thread([this] { accept_all(); });
  }

  ~Implementation() {
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    // Once this thread has ended no connection can be added, so the next step reaches all that are
    // left.
    accepting_.join();
    close_connections();
    std::unique_lock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    // Waiting releases the mutex, which each connection's thread needs to remove its entry.
    changed_.wait(lock, [&] { return open_.empty(); });
  }

 private:
  friend Server;

  void close_connections() {
    const std::scoped_lock lock(mutex_);
    // Shutting down wakes a thread blocked on the socket but leaves the descriptor open; only that
    // thread closes it.
    for (auto& [number, connection] : open_) ::shutdown(connection.socket.native_handle(), SHUT_RDWR);
  }

  void accept_all() {
    for (int number = 1;; ++number) {
      boost::system::error_code error;
      auto socket = acceptor_.accept(error);
      // Any error ends accepting, including the one that the destructor's shutdown causes.
      if (error) return;
      socket.set_option(tcp::no_delay(true), error);
      // Held until the thread is stored below: serve takes the same lock before it moves that
      // thread out, however quickly the client leaves.
      const std::scoped_lock lock(mutex_);
      // References into a std::map survive other insertions and erasures, so the thread can keep
      // this one.
      auto& connection = open_.emplace(number, Connection{std::move(socket), {}}).first->second;
      connection.thread = std::jthread([this, number, &connection] { serve(number, connection); });
    }
  }

  struct Connection {
    tcp::socket socket;
    std::jthread thread;
  };

  void serve(int number, Connection& connection) {
    auto& socket = connection.socket;
    try {
      const auto then = tls_ ? converse_in_tls(socket, number) : converse(socket, number, "");
      // Lingering for zero seconds makes the close below send a reset.
      if (then == Then::reset) socket.set_option(asio::socket_base::linger(true, 0));
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the client has gone or sent nonsense
    }
    // Declared before the lock and so destroyed after it: the join happens with the mutex
    // released.
    std::jthread previous;
    const std::scoped_lock lock(mutex_);
    // A thread cannot join itself, so it moves its own handle out before its entry is erased and
    // leaves the join to the next one to finish.
    previous = std::exchange(last_finished_, std::move(connection.thread));
    socket.close();  // Its destructor would turn a reset into an orderly close.
    open_.erase(number);
    changed_.notify_all();
  }

  Then converse_in_tls(tcp::socket& socket, int number) {
    asio::ssl::stream<tcp::socket&> stream(socket, *tls_);
    stream.handshake(asio::ssl::stream_base::server);
    return converse(stream, number, describe_tls(stream.native_handle()));
  }

  Then converse(auto& stream, int number, const std::string& tls) {
    // Outlives the parsers, because one read may bring the start of the next pipelined request as
    // well.
    boost::beast::flat_buffer buffer;
    std::deque<Reply> replies;
    for (std::size_t count = 1;; ++count) {
      http::request_parser<http::string_body> parser;
      // One MiB of header and 64 MiB of body, well above Beast's defaults.
      parser.header_limit(1 << 20);
      parser.body_limit(64 << 20);
      http::read(stream, buffer, parser);
      auto& reply = replies.emplace_back(handle(to_request(parser.get(), number, tls)));
      // A reply that closes or resets by itself keeps its choice; the server's options only decide
      // for the others.
      if (reply.then == Then::keep_open)
        reply.then = parser.keep_alive() || !heeds_close_ ? after_each_answer_ : Then::close;
      // Only the front is examined, so a held reply also holds those behind it. If the first waits
      // for request 3, nothing is written after requests 1 and 2, and all three leave in order
      // once the third is read.
      for (; !replies.empty() && replies.front().held_until_request <= count; replies.pop_front()) {
        pause(replies.front().delay);
        asio::write(stream, asio::buffer(replies.front().bytes));
        if (replies.front().then != Then::keep_open) pause(ends_after_);
        if (replies.front().then == Then::close) drain(stream.lowest_layer().native_handle());
        if (replies.front().then != Then::keep_open) return replies.front().then;
      }
    }
  }

  /// Closes as a careful server does: with pipelined requests unread, a plain close would reset the connection.
  static void drain(int socket) {
    ::shutdown(socket, SHUT_WR);
    // Ends when the client closes or recv fails; close_connections ends it as well.
    for (std::array<char, 4096> unread; ::recv(socket, unread.data(), unread.size(), 0) > 0;) {
    }
  }

  Reply handle(const Request& request) {
    std::unique_lock lock(mutex_);
    if (record_) requests_.push_back(request);
    // A copy, so that the handler runs without the lock and may block or call the server's own
    // functions. The check with contains keeps operator[] from adding an empty handler.
    const auto handler = routes_.contains(request.path) ? routes_[request.path] : handler_;
    lock.unlock();
    return handler(request);
  }

  void pause(std::chrono::milliseconds delay) {
    if (delay.count() == 0) return;
    std::unique_lock lock(mutex_);
    // Stopping the server cuts the delay short, so the destructor need not sit it out.
    changed_.wait_for(lock, delay, [&] { return stopping_; });
  }

  const Handler handler_;
  const bool record_;
  const Then after_each_answer_;
  const std::chrono::milliseconds ends_after_;
  const bool heeds_close_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  const std::uint16_t port_;
  std::optional<asio::ssl::context> tls_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Handler> routes_;
  std::vector<Request> requests_;
  std::map<int, Connection> open_;
  bool stopping_ = false;

  std::thread accepting_;
  // Declared last and so destroyed first, while the mutex that its thread used still exists.
  std::jthread last_finished_;  ///< Each connection's thread joins the one that finished before it.
};

Server::Server(Handler handler, const ServerOptions& options)
    : implementation_(std::make_unique<Implementation>(std::move(handler), options)) {}

Server::~Server() = default;

std::uint16_t Server::port() const { return implementation_->port_; }

// Counts from the next request on; a handler already running is a copy and finishes undisturbed.
void Server::route(const std::string& path, Handler handler) {
  const std::scoped_lock lock(implementation_->mutex_);
  implementation_->routes_[path] = std::move(handler);
}

void Server::route(const std::string& path, Reply reply) {
  route(path, [reply = std::move(reply)](const Request&) { return reply; });
}

void Server::restore(const std::string& path) {
  const std::scoped_lock lock(implementation_->mutex_);
  implementation_->routes_.erase(path);
}

std::vector<Request> Server::requests(const std::string& path) const {
  const std::scoped_lock lock(implementation_->mutex_);
  auto requests = implementation_->requests_;
  // An empty path keeps everything. The filter works on a copy, so the record stays whole.
  std::erase_if(requests, [&](const Request& request) { return !path.empty() && request.path != path; });
  return requests;
}

void Server::forget_requests() {
  const std::scoped_lock lock(implementation_->mutex_);
  implementation_->requests_.clear();
}

// A connection counts until its thread has removed it, so the number may drop only some time after
// close_connections returns.
int Server::open_connections() const {
  const std::scoped_lock lock(implementation_->mutex_);
  return static_cast<int>(implementation_->open_.size());
}

void Server::close_connections() { implementation_->close_connections(); }

}  // namespace wayhouse::standin
