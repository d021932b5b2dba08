#include "http/connection_worker.h"

#include <algorithm>
#include <iterator>
#include <ranges>
#include <system_error>

#include "base/console.h"
#include "base/errors.h"
#include "base/threads.h"
#include "http/request.h"
#include "http/response_reader.h"

namespace wayhouse::http {
namespace {

using namespace std::chrono_literals;

constexpr int max_requests_per_link = 80;

/// Runs one step of reading a response. A failure of the connection becomes a UserError that says the answer could not
/// be read; any other failure is reported on the console under `label`, and passes.
auto connectionFailureAsUserError(std::string_view label, auto step) -> decltype(step()) {
  try {
    return step();
  } catch (const ConnectionError& error) {
    throw base::UserError(fmt::format("the server's answer could not be read: {}", error.what()));
  } catch (const std::exception& error) {
    base::console_line("log_http:{} exception: {}", label, error.what());
    throw;
  }
}

/// None if the connection ends before the first byte of the answer, where an earlier answer ended: then the server
/// closed it without reading the request, as it may do with any persistent connection.
std::optional<Reply> readReply(PlainConnection& connection, const Request& request, bool answered_before) {
  try {
    if (answered_before && !connectionFailureAsUserError("HTTP head", [&] { return connection.awaitInput(); }))
      return std::nullopt;
    auto head = connectionFailureAsUserError("HTTP head", [&] { return readResponseHead(connection); });
    return connectionFailureAsUserError(
        "HTTP body", [&] { return switchResponse(connection, std::move(head), request, Exchange::standard); });
  } catch (const std::exception&) {
    return std::current_exception();
  }
}

bool leavesConnectionUsable(const Reply& reply) {
  const auto* response = std::get_if<Response>(&reply);
  return response != nullptr && base::lookup(response->headers, "Connection") != "close";
}

bool isSystemError(const std::exception_ptr& failure, std::errc code) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    const auto* cause = dynamic_cast<const std::system_error*>(&error);
    return cause != nullptr && cause->code() == code;
  }
  return false;
}

bool isTimeOut(const Reply& reply) {
  const auto* failure = std::get_if<std::exception_ptr>(&reply);
  return failure != nullptr && isSystemError(*failure, std::errc::timed_out);
}

void failAll(const auto& items, const std::exception_ptr& failure) {
  for (const auto& item : items) item.on_reply(failure);
}

}  // namespace

/// One TCP connection. The reader thread reads it; everything else happens under the state's lock.
struct ConnectionWorker::Link {
  Link(platform::Socket socket, const Options& options)
      : connection(std::move(socket), options.silence_limit), last_activity(options.clock()) {}

  void sendWhatFits() {
    try {
      if (!unsent.empty()) unsent.erase(0, connection.socket().send_what_fits(unsent));
    } catch (const std::system_error&) {
      // The reader still takes the answers that did arrive, then meets the broken connection and replaces it.
      write_failure = std::current_exception();
      unsent.clear();
      connection.socket().finish_sending();
    }
  }

  /// How many of the last of these requests have not sent a byte yet.
  std::ptrdiff_t countUnsent(const std::deque<RequestItem>& written) const {
    std::ptrdiff_t count = 0;
    std::size_t bytes = 0;
    for (const auto& item : written | std::views::reverse) {
      bytes += requestText(item.request).size();
      if (bytes > unsent.size()) break;
      ++count;
    }
    return count;
  }

  /// Whether another request may be written on it.
  bool takesMore() const { return room > 0 && !stale && !write_failure; }

  PlainConnection connection;
  int room = max_requests_per_link;  ///< How many more requests may be written on it.
  bool stale = false;                ///< Idle for too long, so it ends once it owes nothing.
  std::string unsent;                ///< What the socket has not taken yet.
  std::exception_ptr write_failure;
  base::UtcTime last_activity;  ///< When a request was last written on it, or an answer read.
  bool answered = false;        ///< Then the end of the stream before an answer means that the server did not read it.
};

ConnectionWorker::ConnectionWorker(std::string server_url, const Options& options)
    : server_url_(std::move(server_url)), options_(options) {
  try {
    reader_ = base::start_thread([this] { readReplies(); });
    helper_ = base::start_thread([this] { doWhatMustWait(); });
  } catch (const std::system_error&) {
    stop();
    throw;
  }
}

void ConnectionWorker::submit(std::vector<RequestItem> items) {
  if (const auto state = state_.lock(); !state->stopping) {
    std::ranges::move(items, std::back_inserter(state->waiting));
    dropStaleLink(*state);
    writeWaiting(*state);
    return;
  }
  failAll(items, std::make_exception_ptr(WorkerStopped()));
}

void ConnectionWorker::stop() {
  {
    const auto state = state_.lock();
    state->stopping = true;
    if (state->link) state->link->connection.socket().interrupt();
  }
  helper_wanted_.notify_one();
  reader_wanted_.notify_one();
  if (helper_.joinable()) helper_.join();
  if (reader_.joinable()) reader_.join();
  const auto left = state_.exchange({.stopping = true});
  failAll(left.written, std::make_exception_ptr(WorkerStopped()));
  failAll(left.waiting, std::make_exception_ptr(WorkerStopped()));
}

void ConnectionWorker::dropStaleLink(State& state) {
  if (!state.link) return;
  if (idleTime(*state.link) > options_.idle_limit) state.link->stale = true;
  // Nothing is owed on an idle connection, so input there is the server closing it, or nonsense.
  if (state.written.empty() && (state.link->stale || state.link->connection.hasInput())) endLink(state);
}

/// A clock that has been set back must not keep a link alive.
std::chrono::nanoseconds ConnectionWorker::idleTime(const Link& link) const {
  return abs(options_.clock() - link.last_activity);
}

/// Writes as many of the waiting requests as the link has room for. Usually that is done there and then, which spares
/// each page the waking of a thread; what would have to wait is left to the helper.
void ConnectionWorker::writeWaiting(State& state) {
  if (const auto& link = state.link) {
    for (; link->takesMore() && !state.waiting.empty(); --link->room, state.waiting.pop_front()) {
      link->unsent += requestText(state.waiting.front().request);
      state.written.push_back(std::move(state.waiting.front()));
      link->last_activity = options_.clock();
    }
    link->sendWhatFits();
    reader_wanted_.notify_one();
  }
  if (state.needsHelper()) helper_wanted_.notify_one();
}

bool ConnectionWorker::State::needsHelper() const { return link ? !link->unsent.empty() : !waiting.empty(); }

/// The helper thread: it opens connections, closes idle ones, and finishes writes that were too large for the socket.
void ConnectionWorker::doWhatMustWait() {
  for (;;) {
    std::shared_ptr<Link> full;
    {
      auto state = state_.lock();
      const auto wanted = [&] { return state->stopping || state->needsHelper(); };
      while (state->link) {
        const auto idle = state->written.empty() ? idleTime(*state->link) : 0ns;
        if (state.wait_for(helper_wanted_, options_.idle_limit - idle + 1ms, wanted)) break;
        dropStaleLink(*state);
      }
      state.wait(helper_wanted_, wanted);
      if (state->stopping) return;
      full = state->link;
    }
    if (full) {
      full->connection.socket().wait_for_room(options_.silence_limit);
      writeWaiting(*state_.lock());
    } else {
      openLink();
    }
  }
}

void ConnectionWorker::openLink() {
  try {
    auto link = std::make_shared<Link>(openTCPConnection(server_url_, options_), options_);
    const auto state = state_.lock();
    if (state->stopping) return;
    state->link = std::move(link);
    writeWaiting(*state);
  } catch (const std::exception&) {
    const auto waiting = std::exchange(state_.lock()->waiting, {});
    failAll(waiting, std::current_exception());
  }
}

void ConnectionWorker::readReplies() {
  for (;;) {
    std::shared_ptr<Link> link;
    const Request* oldest = nullptr;
    bool answered_before = false;
    {
      auto state = state_.lock();
      state.wait(reader_wanted_, [&] { return state->stopping || !state->written.empty(); });
      if (state->stopping) return;
      link = state->link;
      oldest = &state->written.front().request;
      answered_before = link->answered;
    }
    auto read = readReply(link->connection, *oldest, answered_before);
    // The system tells of a broken connection once. If a write heard it, the read only met the end of the stream, which
    // after a reset does not show that the server left the request unread.
    const auto write_failure = [&] {
      const auto state = state_.lock();
      return link->write_failure;
    }();
    if (!read && isSystemError(write_failure, std::errc::connection_reset)) read = write_failure;
    if (!read) {
      // It goes out again first on the next connection, so a server that closes before answering it fails it there.
      endLink(*state_.lock());
      continue;
    }
    auto& reply = *read;
    if (auto* failure = std::get_if<std::exception_ptr>(&reply); failure != nullptr && write_failure) {
      *failure = write_failure;
    }
    if (isTimeOut(reply)) {
      failAll(takeSent(), std::get<std::exception_ptr>(reply));
    } else {
      const auto item = finishOldest(!leavesConnectionUsable(reply) || link->connection.ended());
      item.on_reply(std::move(reply));
    }
  }
}

/// Removes the item that has just been answered.
RequestItem ConnectionWorker::finishOldest(bool end_link) {
  const auto state = state_.lock();
  auto item = std::move(state->written.front());
  state->written.pop_front();
  state->link->last_activity = options_.clock();
  state->link->answered = true;
  if (end_link || (!state->link->takesMore() && state->written.empty())) endLink(*state);
  return item;
}

/// Ends the link, and removes all items that the server may have got: one that is only slow will still serve them.
std::vector<RequestItem> ConnectionWorker::takeSent() {
  const auto state = state_.lock();
  auto& written = state->written;
  const auto end = std::max(written.end() - state->link->countUnsent(written), written.begin() + 1);
  std::vector<RequestItem> sent(std::make_move_iterator(written.begin()), std::make_move_iterator(end));
  written.erase(written.begin(), end);
  endLink(*state);
  return sent;
}

/// The items that are still on it wait for the next.
void ConnectionWorker::endLink(State& state) {
  std::move(state.written.rbegin(), state.written.rend(), std::front_inserter(state.waiting));
  state.written.clear();
  std::exchange(state.link, nullptr)->connection.socket().interrupt();
  helper_wanted_.notify_one();
}

}  // namespace wayhouse::http
