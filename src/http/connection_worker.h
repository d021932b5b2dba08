#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/guarded.h"
#include "http/limits.h"
#include "http/link_state.h"
#include "http/message.h"

namespace wayhouse::http {

using Reply = std::variant<Response, std::exception_ptr>;

/// A request as the worker holds it until it is answered.
struct QueuedRequest {
  Request request;

  /// Called exactly once, on one of the worker's threads. Later replies wait for it, so it must not block or throw.
  std::function<void(Reply)> on_reply;

  /// Whether it changes nothing in the game, so that it may go out again, once, where another would fail.
  bool repeatable = false;
};

/// The failure of a request that the worker will never answer.
class WorkerStopped : public std::runtime_error {
 public:
  WorkerStopped() : std::runtime_error("the connection to the game has been shut down") {}
};

/// A persistent, pipelined connection to one server: requests are written in the order in which they were submitted,
/// without waiting for earlier answers, and are answered in that order. Safe to call from any thread.
///
/// The TCP connection is opened when a request needs it. It ends after 80 requests, after "Connection: close", after a
/// failure, and when it has been idle for too long or closed by the server. `http/link_state.h` has the rules for what
/// goes out again when a connection ends, and for when requests go out one at a time instead. When no connection can
/// be opened, all that wait fail and the next request tries again.
class ConnectionWorker {
 public:
  /// For the URL's host and port. A URL of the scheme "proxy:" names an upstream proxy.
  ConnectionWorker(std::string server_url, const Options& options);
  ~ConnectionWorker() { stop(); }

  /// Never waits for the network. Requests that are submitted together leave in one write, unless they go one at a
  /// time.
  void submit(std::vector<QueuedRequest> requests);

  /// Fails every unanswered and every later request with WorkerStopped. Only the worker's owner calls it.
  void stop();

 private:
  struct Link;

  struct State {
    std::shared_ptr<Link> link{};  ///< The open connection, if any.
    std::deque<QueuedRequest> waiting{};
    std::deque<QueuedRequest> written{};  ///< On `link`. Only the reader thread removes them.
    bool pipelines = true;                ///< Else the next request goes out only once the one before is answered.
    bool stopping = false;

    bool needsHelper() const;
    bool linkTakesMore() const;
  };

  void dropStaleLink(State& state);
  std::chrono::nanoseconds idleTime(const Link& link) const;
  void writeWaiting(State& state);

  void doWhatMustWait();
  void openLink();

  void readReplies();
  QueuedRequest finishOldest(State& state, bool end_link);
  std::vector<QueuedRequest> takeSent(State& state);
  void endLink(State& state);

  const std::string server_url_;
  const Options options_;
  base::Guarded<State> state_;
  std::condition_variable helper_wanted_;
  std::condition_variable reader_wanted_;
  std::jthread helper_;
  std::jthread reader_;
};

}  // namespace wayhouse::http
