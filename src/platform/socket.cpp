/*
 * Gives blocking calls with time limits on top of non-blocking sockets. An operation first tries
 * the system call and waits for readiness only if that could not finish; await() turns a wait that
 * runs out into a timed_out error. The listener is the exception: its own socket blocks in accept,
 * so it is ended by a flag and a shutdown instead of a limit, while the connections it hands out
 * are non-blocking again.
 */
#include "platform/socket.h"

#include <cerrno>
#include <limits>
#include <memory>
#include <system_error>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace wayhouse::platform {
namespace {

using namespace std::chrono_literals;

sockaddr_in socket_address(Ipv4Address address, std::uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_addr.s_addr = address.in_network_order;
  result.sin_port = htons(port);
  return result;
}

void switch_on(const Descriptor& socket, int level, int option) {
  const int on = 1;
  if (::setsockopt(socket.get(), level, option, &on, sizeof on) != 0) throw_errno("setsockopt");
}

// Reads errno, so it has to be asked before any other call can change it.
bool worth_retrying() { return errno == EAGAIN || errno == EINTR; }

}  // namespace

std::optional<std::vector<Ipv4Address>> resolve_host(const std::string& host) {
  addrinfo wanted{};
  wanted.ai_family = AF_INET;
  // Without a socket type, the lookup would list the same address once for each type.
  wanted.ai_socktype = SOCK_STREAM;
  addrinfo* first = nullptr;
  const int error = ::getaddrinfo(host.c_str(), nullptr, &wanted, &first);
  // EAI_NODATA means that the name exists without an IPv4 address. `first` is then still null, so
  // the loop adds nothing and the result is an empty list, not none.
  if (error != 0 && error != EAI_NODATA) return std::nullopt;
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(first, ::freeaddrinfo);
  std::vector<Ipv4Address> addresses;
  for (const auto* entry = first; entry != nullptr; entry = entry->ai_next) {
    addresses.push_back({reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr});
  }
  return addresses;
}

bool is_ip_address(const std::string& host) {
  // Unlike inet_pton, this takes short and hexadecimal forms too: "127.1" counts as 127.0.0.1.
  in_addr address{};
  return ::inet_aton(host.c_str(), &address) != 0;
}

Socket newTCPSocket() {
  Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!socket) throw_errno("socket");
  switch_on(socket, SOL_SOCKET, SO_KEEPALIVE);
  switch_on(socket, IPPROTO_TCP, TCP_NODELAY);
  return Socket(std::move(socket));
}

void Socket::connect(Ipv4Address address, std::uint16_t port, Timeout limit) {
  const auto peer = socket_address(address, port);
  if (::connect(descriptor_.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return;
  // An interrupted connect goes on in the background just like one in progress, so both are waited
  // for; calling connect again would fail.
  if (errno != EINPROGRESS && errno != EINTR) throw_errno("connect");
  await(Readiness::output, limit, "connect");
  // The socket becomes writable when the attempt ends, whether it worked or not. Only SO_ERROR
  // tells which.
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(descriptor_.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) throw_errno("connect");
  if (error != 0) throw std::system_error(error, std::generic_category(), "connect");
}

std::size_t Socket::receive(std::span<char> buffer, Timeout silence_limit) {
  for (;;) {
    const auto count = ::recv(descriptor_.get(), buffer.data(), buffer.size(), 0);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (!worth_retrying()) throw_errno("receive");
    await(Readiness::input, silence_limit, "receive");
  }
}

void Socket::send(std::string_view bytes, Timeout silence_limit) {
  while (!bytes.empty()) {
    bytes.remove_prefix(send_what_fits(bytes));
    // Each wait gets the full limit again. With 30 seconds, a peer that makes room every 20
    // seconds can take the whole text, however long that lasts.
    if (!bytes.empty()) await(Readiness::output, silence_limit, "send");
  }
}

std::size_t Socket::send_what_fits(std::string_view bytes) {
  // MSG_NOSIGNAL turns a closed peer into an EPIPE error. A full send buffer and an interruption
  // both count as 0 bytes sent.
  const auto count = ::send(descriptor_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (count < 0 && !worth_retrying()) throw_errno("send");
  return count < 0 ? 0 : static_cast<std::size_t>(count);
}

void Socket::wait_for_room(Timeout limit) const { wait_until_ready(descriptor_, Readiness::output, limit); }

bool Socket::has_input() const { return wait_until_ready(descriptor_, Readiness::input, 0ms); }

bool Socket::wait_for_input(Timeout limit, const Event& stop) const { return stop.wait_for_input(descriptor_, limit); }

void Socket::finish_sending() { ::shutdown(descriptor_.get(), SHUT_WR); }

// Shutting down leaves the descriptor open, so its number cannot pass to another file while a
// thread still waits on it.
void Socket::interrupt() { ::shutdown(descriptor_.get(), SHUT_RDWR); }

void Socket::await(Readiness readiness, Timeout limit, const char* operation) const {
  if (!wait_until_ready(descriptor_, readiness, limit)) {
    throw std::system_error(std::make_error_code(std::errc::timed_out), operation);
  }
}

Listener::Listener(std::uint16_t port) : socket_(newTCPSocket()) {
  const auto& descriptor = socket_.descriptor_;
  // Lets a restarted program bind the port while old connections on it are still in TIME_WAIT.
  switch_on(descriptor, SOL_SOCKET, SO_REUSEADDR);
  switch_on(descriptor, IPPROTO_TCP, TCP_DEFER_ACCEPT);
  // Clears the O_NONBLOCK that newTCPSocket set. Close-on-exec is a flag of the descriptor, not of
  // the file status, and stays on.
  if (::fcntl(descriptor.get(), F_SETFL, 0) != 0) throw_errno("fcntl");  // Threads wait in accept itself.
  const auto address = socket_address({htonl(INADDR_LOOPBACK)}, port);
  const auto what = fmt::format("cannot listen on port {}", port);
  if (::bind(descriptor.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) throw_errno(what);
  if (::listen(descriptor.get(), std::numeric_limits<int>::max()) != 0) throw_errno(what);
}

std::optional<Socket> Listener::accept() {
  while (!closed_) {
    // The connection inherits the listening socket's options.
    Descriptor accepted(::accept4(socket_.descriptor_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (accepted) return Socket(std::move(accepted));
    if (!closed_ && !worth_retrying()) throw_errno("accept");
  }
  return std::nullopt;
}

void Listener::close() {
  // The flag has to be set before the shutdown: a thread that this wakes in accept() gets an
  // error, and would throw it if it still found the listener open.
  closed_ = true;
  socket_.interrupt();
}

}  // namespace wayhouse::platform
