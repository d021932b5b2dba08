#include "http/connection_worker.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "base/console.h"
#include "base/errors.h"
#include "base/threads.h"
#include "http/request.h"
#include "http/response_reader.h"

namespace wayhouse::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int max_requests_per_link = 80;

/// Runs one step of reading a response. A failure of the connection is reported on the console.
Response log_http(std::string_view label, auto step) {
  try {
    return step();
  } catch (const ConnectionError& error) {
    throw base::UserError(fmt::format("the server's answer could not be read: {}", error.what()));
  } catch (const std::exception& error) {
    base::console_line("log_http:{} exception: {}", label, error.what());
    throw;
  }
}

Reply readReply(PlainConnection& connection, const Request& request) {
  try {
    auto head = log_http("HTTP head", [&] { return readResponseHead(connection); });
    return log_http("HTTP body",
                    [&] { return switchResponse(connection, std::move(head), request, Exchange::standard); });
  } catch (const std::exception&) {
    return std::current_exception();
  }
}

bool leavesConnectionUsable(const Reply& reply) {
  const auto* response = std::get_if<Response>(&reply);
  return response != nullptr && base::lookup(response->headers, "Connection") != "close";
}

void failAll(const auto& items, const std::exception_ptr& failure) {
  for (const auto& item : items) item.on_reply(failure);
}

}  // namespace

/// One TCP connection. The reader thread reads it; everything else happens under the state's lock.
struct ConnectionWorker::Link {
  Link(platform::Socket socket, const Options& options) : connection(std::move(socket), options.silence_limit) {}

  void sendWhatFits() {
    try {
      if (!unsent.empty()) unsent.erase(0, connection.socket().send_what_fits(unsent));
    } catch (const std::system_error&) {
      // The reader still takes the answers that did arrive, then meets the broken connection and replaces it.
      write_failure = std::current_exception();
      unsent.clear();
      room = 0;
      connection.socket().finish_sending();
    }
  }

  PlainConnection connection;
  int room = max_requests_per_link;  ///< How many more requests may be written on it.
  std::string unsent;                ///< What the socket has not taken yet.
  std::exception_ptr write_failure;
  Clock::time_point last_activity = Clock::now();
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

void ConnectionWorker::dropStaleLink(State& state) const {
  auto& link = state.link;
  if (!link || !state.written.empty()) return;
  // Nothing is owed on an idle connection, so input there is the server closing it, or nonsense.
  if (Clock::now() - link->last_activity > options_.idle_limit || link->connection.hasInput()) {
    std::exchange(link, nullptr)->connection.socket().interrupt();
  }
}

/// Writes as many of the waiting requests as the link has room for. Usually that is done there and then, which spares
/// each page the waking of a thread; what would have to wait is left to the helper.
void ConnectionWorker::writeWaiting(State& state) {
  if (const auto& link = state.link) {
    for (; link->room > 0 && !state.waiting.empty(); --link->room, state.waiting.pop_front()) {
      link->unsent += requestText(state.waiting.front().request);
      state.written.push_back(std::move(state.waiting.front()));
    }
    link->sendWhatFits();
    reader_wanted_.notify_one();
  }
  if (state.needsHelper()) helper_wanted_.notify_one();
}

bool ConnectionWorker::State::needsHelper() const {
  return link ? !link->unsent.empty() : wants_link || !waiting.empty();
}

/// The helper thread: it opens connections, and finishes writes that were too large for the socket.
void ConnectionWorker::doWhatMustWait() {
  for (;;) {
    std::shared_ptr<Link> full;
    {
      auto state = state_.lock();
      state.wait(helper_wanted_, [&] { return state->stopping || state->needsHelper(); });
      if (state->stopping) return;
      state->wants_link = false;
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
  } catch (const std::exception& error) {
    const auto waiting = std::exchange(state_.lock()->waiting, {});
    if (waiting.empty()) base::error_line("wayhouse: {}", error.what());
    failAll(waiting, std::current_exception());
  }
}

void ConnectionWorker::readReplies() {
  for (;;) {
    std::shared_ptr<Link> link;
    const Request* oldest = nullptr;
    {
      auto state = state_.lock();
      state.wait(reader_wanted_, [&] { return state->stopping || !state->written.empty(); });
      if (state->stopping) return;
      link = state->link;
      oldest = &state->written.front().request;
    }
    auto reply = readReply(link->connection, *oldest);
    if (auto* failure = std::get_if<std::exception_ptr>(&reply)) {
      // The system tells of a broken connection once. If a write heard it, the read only met the end of the stream.
      const auto state = state_.lock();
      if (link->write_failure) *failure = link->write_failure;
    }
    const auto item = finishOldest(!leavesConnectionUsable(reply) || link->connection.ended());
    item.on_reply(std::move(reply));
  }
}

/// Removes the item that has just been answered. If that is the end of the link, those behind it wait for the next.
RequestItem ConnectionWorker::finishOldest(bool replace_link) {
  const auto state = state_.lock();
  auto& written = state->written;
  auto item = std::move(written.front());
  written.pop_front();
  state->link->last_activity = Clock::now();
  if (replace_link || (state->link->room == 0 && written.empty())) {
    std::move(written.rbegin(), written.rend(), std::front_inserter(state->waiting));
    written.clear();
    std::exchange(state->link, nullptr)->connection.socket().interrupt();
    state->wants_link = true;
    helper_wanted_.notify_one();
  }
  return item;
}

}  // namespace wayhouse::http
