#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>

#include "base/guarded.h"
#include "platform/socket.h"

// A program that opens connections and sends nothing, as a browser does ahead of its clicks but without end, could
// otherwise take every descriptor, and with them the player's pages; and so could one that sends a part of a request
// and then nothing. So once the browsers' connections come near the descriptor limit, those whose request has not all
// arrived are closed, the ones that have waited longest first: in the order in which they were accepted, whatever the
// order in which their threads come to open them. A connection whose request is being served is never closed for
// another.
namespace wayhouse::server {

/// How many idle connections to close before one more is served, if `open` connections are open, counting it, and
/// `idle` of them have not sent all of their request yet. Enough, where there are, that the open ones leave a quarter
/// of the process's `descriptor_limit` to databases, the game and scripts.
std::size_t idle_to_close(std::size_t open, std::size_t idle, std::uint64_t descriptor_limit);

/// The browsers' connections. Safe to call from any thread.
class BrowserConnections {
 public:
  class Open {
   public:
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    /// Once more than few_at_once requests have been served at once, the first to end with half of them left gives
    /// back to the system the memory that they freed, which the allocator would otherwise keep, and so on for each
    /// half down to few_at_once; so those that are left need not end soon.
    ~Open();

    /// Waits until the browser sends something, but not beyond `limit` or the moment when `stop` is set, or the
    /// connection is closed to make room for others. Returns whether the browser sent something.
    bool await_request(platform::Timeout limit, const platform::Event& stop);

    /// Takes the connection out of those that may be closed, once its whole request has arrived. Returns false if it
    /// has been closed to make room already.
    bool begin_serving();

    /// Whether the connection has been closed to make room for others: a wait or a read on it ended for that.
    bool closed_for_room() const { return closed_for_room_; }

   private:
    friend BrowserConnections;
    Open(BrowserConnections& all, platform::Socket& socket, std::uint64_t arrival, std::list<Open*>& idle);

    BrowserConnections& all_;
    platform::Socket& socket_;
    std::uint64_t arrival_;
    std::list<Open*>::iterator place_;  ///< Among the idle ones, until it is served.
    bool serving_ = false;
    std::atomic<bool> closed_for_room_ = false;
  };

  /// As many requests as a browser makes to one host at once, as in ordinary play.
  static constexpr std::size_t few_at_once = 6;

  /// Numbers the connections in the order of their arrival. Call it as soon as one is accepted, before anything that
  /// may wait, such as starting a thread.
  std::uint64_t arrived() { return ++arrivals_; }

  /// Counts the connection as open, and idle, for as long as the result lives, having first closed the idle
  /// connections that idle_to_close asks for under the present descriptor limit, those of the lowest `arrival`.
  Open open(platform::Socket& socket, std::uint64_t arrival);

 private:
  struct State {
    std::size_t open = 0;
    std::size_t serving = 0;
    std::size_t give_back_at = 0;  ///< The one to end that leaves this many served gives back the memory; 0: none.
    std::list<Open*> idle;         ///< In the order of arrival.
  };

  base::Guarded<State> state_;
  std::atomic<std::uint64_t> arrivals_ = 0;
};

}  // namespace wayhouse::server
