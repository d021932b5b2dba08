#include "http/connection_worker.h"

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

void failAll(const std::deque<RequestItem>& items, const std::exception_ptr& failure) {
  for (const auto& item : items) item.on_reply(failure);
}

}  // namespace

/// One TCP connection. All but `connection` is under the state's lock.
struct ConnectionWorker::Link {
  Link(platform::Socket socket, const Options& options) : connection(std::move(socket), options.silence_limit) {}

  PlainConnection connection;
  int room = max_requests_per_link;  ///< How many more requests may be written on it.
  Clock::time_point last_activity = Clock::now();
};

ConnectionWorker::ConnectionWorker(std::string server_url, const Options& options)
    : server_url_(std::move(server_url)), options_(options) {
  try {
    reader_ = base::start_thread([this] { readReplies(); });
    writer_ = base::start_thread([this] { writeRequests(); });
  } catch (const std::system_error&) {
    stop();
    throw;
  }
}

void ConnectionWorker::submit(RequestItem item) {
  if (const auto state = state_.lock(); !state->stopping) {
    state->waiting.push_back(std::move(item));
    writer_wanted_.notify_one();
    return;
  }
  item.on_reply(std::make_exception_ptr(WorkerStopped()));
}

void ConnectionWorker::stop() {
  {
    const auto state = state_.lock();
    state->stopping = true;
    if (state->link) state->link->connection.socket().interrupt();
  }
  writer_wanted_.notify_one();
  reader_wanted_.notify_one();
  if (writer_.joinable()) writer_.join();
  if (reader_.joinable()) reader_.join();
  const auto left = state_.exchange({.stopping = true});
  failAll(left.written, std::make_exception_ptr(WorkerStopped()));
  failAll(left.waiting, std::make_exception_ptr(WorkerStopped()));
}

void ConnectionWorker::writeRequests() {
  while (awaitWriting()) {
    if (!state_.lock()->link) openLink();
    writeWaiting();
  }
}

/// Waits until there is something to write or to open, and gives up a link that has gone stale while it was idle.
/// Returns false when the worker stops.
bool ConnectionWorker::awaitWriting() {
  auto state = state_.lock();
  auto& link = state->link;
  state.wait(writer_wanted_, [&] {
    const bool requests = !state->waiting.empty();
    return state->stopping || (link ? requests && link->room > 0 : requests || state->wants_link);
  });
  if (state->stopping) return false;
  // Nothing is owed on an idle connection, so input there is the server closing it, or nonsense.
  const bool idle = link && state->written.empty();
  if (idle && (Clock::now() - link->last_activity > options_.idle_limit || link->connection.hasInput())) link.reset();
  return true;
}

void ConnectionWorker::openLink() {
  state_.lock()->wants_link = false;
  try {
    auto link = std::make_shared<Link>(openTCPConnection(server_url_, options_), options_);
    state_.lock()->link = std::move(link);
  } catch (const std::exception& error) {
    const auto waiting = std::exchange(state_.lock()->waiting, {});
    if (waiting.empty()) base::error_line("wayhouse: {}", error.what());
    failAll(waiting, std::current_exception());
  }
}

/// Sends, in one write, as many of the waiting requests as the link has room for.
void ConnectionWorker::writeWaiting() {
  std::shared_ptr<Link> link;
  {
    const auto state = state_.lock();
    if (!state->link || state->stopping) return;
    link = state->link;
    for (; link->room > 0 && !state->waiting.empty(); --link->room, state->waiting.pop_front()) {
      link->connection.connPut(requestText(state->waiting.front().request));
      state->written.push_back(std::move(state->waiting.front()));
    }
  }
  // Before the write, which may not end until the server has got rid of its first answers.
  reader_wanted_.notify_one();
  try {
    link->connection.connFlush();
  } catch (const std::system_error&) {
    // The reader still takes the answers that did arrive, then meets the broken connection and replaces it.
    const auto state = state_.lock();
    link->room = 0;
    link->connection.socket().finish_sending();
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
    writer_wanted_.notify_one();
  }
  return item;
}

}  // namespace wayhouse::http
