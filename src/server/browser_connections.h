#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

#include "base/guarded.h"
#include "platform/socket.h"

// A program that opens connections and sends nothing, as a browser does ahead of its clicks but without end, could
// otherwise take every descriptor, and with them the player's pages. So once the browsers' connections come near the
// descriptor limit, the idle ones that have waited longest are closed. A connection whose request has begun is never
// closed for another.
namespace wayhouse::server {

/// How many idle connections to close before one more is served, if `open` connections are open, counting it, and
/// `idle` of them have sent nothing yet. Enough, where there are, that the open ones leave a quarter of the process's
/// `descriptor_limit` to databases, the game and scripts.
std::size_t idle_to_close(std::size_t open, std::size_t idle, std::uint64_t descriptor_limit);

/// The browsers' connections. Safe to call from any thread.
class BrowserConnections {
 public:
  class Open {
   public:
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    ~Open();

    /// Waits until the browser sends something, but not beyond `limit` or the moment when `stop` is set, or the
    /// connection is closed to make room for others. Returns whether the browser sent something.
    bool await_request(platform::Timeout limit, const platform::Event& stop);

    /// Whether that wait ended because the connection was closed to make room.
    bool closed_for_room() const { return closed_for_room_; }

   private:
    friend BrowserConnections;
    Open(BrowserConnections& all, platform::Socket& socket) : all_(all), socket_(socket) {}

    BrowserConnections& all_;
    platform::Socket& socket_;
    bool closed_for_room_ = false;
  };

  /// Counts the connection as open for as long as the result lives, having first closed the idle connections that
  /// idle_to_close asks for under the present descriptor limit, those that have waited longest.
  Open open(platform::Socket& socket);

 private:
  struct State {
    std::size_t open = 0;
    std::list<Open*> idle;  ///< The one that has waited longest first.
  };

  base::Guarded<State> state_;
};

}  // namespace wayhouse::server
