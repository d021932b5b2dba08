/*
 * Buffers the input and output of a connection and opens connections to servers. Reading rests on
 * two steps: awaitInput refills the buffer once it is used up, and take hands out the next piece
 * of it. Output waits in pending_output_ until connFlush. The free functions turn a URL or an
 * authority into an endpoint, look up its host and connect.
 */
#include "http/connection.h"

#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/errors.h"
#include "base/notation.h"
#include "http/message.h"
#include "platform/environment.h"

namespace wayhouse::http {

// A block shorter than `count` means that the input ended first.
std::string ConnFunctionsBundle::connGetBlock(std::size_t count) {
  std::string block;
  while (block.size() < count && awaitInput()) block += take(count - block.size());
  return block;
}

std::string ConnFunctionsBundle::connGetLine() {
  auto line = connGetLineOrEnd();
  // A line keeps its line break, so an empty string can only mean the end of the input.
  if (line.empty()) throw std::runtime_error("end of file");
  return line;
}

std::string ConnFunctionsBundle::connGetLineOrEnd() {
  std::string line;
  while (!line.ends_with('\n')) {
    // A last line without a line break is given one.
    if (!awaitInput()) return line.empty() ? line : line + '\n';
    const auto end = unread_input_.find('\n');
    // Without a line break the whole buffer is taken and the loop reads on. npos must not get the
    // + 1, which would wrap to 0 and take nothing.
    line += take(end == std::string_view::npos ? end : end + 1);
    if (line.size() > max_head_size) throw ConnectionError::parse("a line is too long");
  }
  return line;
}

std::string ConnFunctionsBundle::connGetContents() {
  auto contents = connGetBlock(max_upstream_body_size);
  // A body of exactly the limit passes; one more byte does not.
  if (awaitInput()) throw ConnectionError::parse("the body is too large");
  return contents;
}

// The pending output is emptied before the sending, so a send that throws does not leave it to be
// sent again.
void ConnFunctionsBundle::connFlush() { send(std::exchange(pending_output_, {})); }

// True means that at least one byte is unread. Once a receive brings nothing, ended_ stays set and
// receive is not called again.
bool ConnFunctionsBundle::awaitInput() {
  if (unread_input_.empty() && !ended_) {
    unread_input_ = {buffer_.get(), receive({buffer_.get(), buffer_size})};
    ended_ = unread_input_.empty();
  }
  return !ended_;
}

// The view points into buffer_ and holds only until the next refill, so callers copy it before
// they wait for more input.
std::string_view ConnFunctionsBundle::take(std::size_t at_most) {
  const auto taken = unread_input_.substr(0, at_most);
  unread_input_.remove_prefix(taken.size());
  return taken;
}

Endpoint parseEndpoint(std::string_view authority) {
  const auto uri = text::parseUri(fmt::format("//{}", authority));
  if (uri && !uri->authority->host.empty()) {
    Endpoint endpoint{uri->authority->host, 80};
    const auto& port = uri->authority->port;
    // The port text begins with its colon: ":8080" is read from the second character, and a lone
    // colon or no text leaves 80.
    if (port.size() <= 1) return endpoint;
    if (std::from_chars(port.data() + 1, port.data() + port.size(), endpoint.port).ec == std::errc()) return endpoint;
  }
  throw base::UserError(fmt::format("the URI authority '{}' could not be parsed", authority));
}

std::string hostText(const text::Authority& authority) { return authority.host + authority.port; }

platform::Socket connectTo(const Endpoint& endpoint, const Options& options) {
  const auto addresses = platform::resolve_host(endpoint.host);
  if (!addresses) throw base::UserError("openTCPConnection: host lookup failure for " + base::show(endpoint.host));
  if (addresses->empty()) {
    throw base::UserError("openTCPConnection: no addresses in host entry for " + base::show(endpoint.host));
  }
  auto socket = platform::newTCPSocket();
  try {
    // Only the first address is tried.
    socket.connect(addresses->front(), endpoint.port, options.connect_limit);
  } catch (const std::system_error& error) {
    // Keeps the error code and adds the host and port to the message.
    throw std::system_error(error.code(), fmt::format("connect to {}:{}", endpoint.host, endpoint.port));
  }
  return socket;
}

platform::Socket openTCPConnection(std::string_view server_url, const Options& options) {
  const auto uri = text::parseUri(server_url);
  if (!uri || uri->scheme.empty() || !uri->authority) {
    throw base::InternalError(fmt::format("Not the URL of a server: {}", server_url));
  }
  return connectTo(parseEndpoint(hostText(*uri->authority)), options);
}

std::optional<std::string> upstreamProxyUrl() {
  const auto proxy = platform::lookupEnvVar("WAYHOUSE_USE_PROXY_SERVER");
  if (!proxy) return std::nullopt;
  // "http://host:port" would read as a host named "http".
  const auto uri = text::parseUri("proxy://" + *proxy);
  if (!uri || uri->authority->host.empty() || proxy->find("://") != std::string::npos)
    throw base::UserError("WAYHOUSE_USE_PROXY_SERVER must be host:port, not " + base::show(*proxy));
  // Only the host and port are carried over, so a path in the variable is dropped.
  return "proxy://" + hostText(*uri->authority) + "/";
}

}  // namespace wayhouse::http
