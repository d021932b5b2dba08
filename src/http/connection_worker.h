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
#include "http/message.h"

namespace wayhouse::http {

using Reply = std::variant<Response, std::exception_ptr>;

struct RequestItem {
  Request request;

  /// Called exactly once, on one of the worker's threads. Later replies wait for it, so it must not block or throw.
  std::function<void(Reply)> on_reply;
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
/// failure, and when it has been idle for too long or closed by the server. A request that failed, as by a reset, is
/// not repeated; those that were written behind it are written again, except after a time-out, when they fail with it.
/// A request that meets the orderly end of the connection where its answer would begin, after an earlier answer, was
/// not read: it is written again, first on the next connection, where such an end fails it. When no connection can be
/// opened, all that wait fail and the next request tries again.
class ConnectionWorker {
 public:
  /// For the URL's host and port.
  ConnectionWorker(std::string server_url, const Options& options);
  ~ConnectionWorker() { stop(); }

  /// Never waits for the network. Requests that are submitted together leave in one write.
  void submit(std::vector<RequestItem> items);

  /// Fails every unanswered and every later request with WorkerStopped. Only the worker's owner calls it.
  void stop();

 private:
  struct Link;

  struct State {
    std::shared_ptr<Link> link{};  ///< The open connection, if any.
    std::deque<RequestItem> waiting{};
    std::deque<RequestItem> written{};  ///< On `link`. Only the reader thread removes them.
    bool stopping = false;

    bool needsHelper() const;
  };

  void dropStaleLink(State& state);
  std::chrono::nanoseconds idleTime(const Link& link) const;
  void writeWaiting(State& state);

  void doWhatMustWait();
  void openLink();

  void readReplies();
  RequestItem finishOldest(bool end_link);
  std::vector<RequestItem> takeSent();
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
