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

Heard heardIn(const std::system_error& error) {
  return error.code() == std::errc::connection_reset ? Heard::reset : Heard::failure;
}

struct ReadReply {
  Read read;
  Reply reply;
};

/// The orderly end of the connection before the first byte of the answer is `Read::end`, which the console hears of
/// only where no earlier answer came.
ReadReply readReply(PlainConnection& connection, const Request& request, bool answered_before) {
  bool ended = false;
  bool began = false;
  try {
    ended = !connectionFailureAsUserError("HTTP head", [&] { return connection.awaitInput(); });
    if (ended && answered_before) return {Read::end, std::make_exception_ptr(std::runtime_error("end of file"))};
    began = !ended;
    auto head = connectionFailureAsUserError("HTTP head", [&] { return readResponseHead(connection); });
    auto response = connectionFailureAsUserError(
        "HTTP body", [&] { return switchResponse(connection, std::move(head), request, Exchange::standard); });
    const bool last = base::lookup(response.headers, "Connection") == "close" || connection.ended();
    return {last ? Read::last_answer : Read::answer, std::move(response)};
  } catch (const std::system_error& error) {
    const auto read = error.code() == std::errc::timed_out ? Read::silence
                      : heardIn(error) != Heard::reset     ? Read::failure
                      : began                              ? Read::reset_within
                                                           : Read::reset;
    return {read, std::current_exception()};
  } catch (const std::exception&) {
    return {ended ? Read::end : Read::failure, std::current_exception()};
  }
}

void failAll(const auto& requests, const std::exception_ptr& failure) {
  for (const auto& request : requests) request.on_reply(failure);
}

}  // namespace

/// One TCP connection. The reader thread reads it; everything else happens under the state's lock.
struct ConnectionWorker::Link {
  Link(platform::Socket socket, const Options& options)
      : connection(std::move(socket), options.silence_limit), last_activity(options.clock()) {}

  void sendWhatFits() {
    try {
      if (!unsent.empty()) unsent.erase(0, connection.socket().send_what_fits(unsent));
    } catch (const std::system_error& error) {
      // The reader still takes the answers that did arrive, then meets the broken connection and replaces it.
      state.hear(heardIn(error));
      write_failure = std::current_exception();
      unsent.clear();
      connection.socket().finish_sending();
    }
  }

  /// How many of the last of these requests have not sent a byte yet.
  std::ptrdiff_t countUnsent(const std::deque<QueuedRequest>& written) const {
    std::ptrdiff_t count = 0;
    std::size_t bytes = 0;
    for (const auto& queued : written | std::views::reverse) {
      bytes += requestText(queued.request).size();
      if (bytes > unsent.size()) break;
      ++count;
    }
    return count;
  }

  PlainConnection connection;
  LinkState state;
  std::string unsent;                ///< What the socket has not taken yet.
  std::exception_ptr write_failure;  ///< What the writes heard, told in full.
  base::UtcTime last_activity;       ///< When a request was last written on it, or an answer read.
};

ConnectionWorker::ConnectionWorker(std::string server_url, const Options& options)
    : server_url_(std::move(server_url)), options_(options) {
  state_.lock()->pipelines = !server_url_.starts_with("proxy:");
  try {
    reader_ = base::start_thread([this] { readReplies(); });
    helper_ = base::start_thread([this] { doWhatMustWait(); });
  } catch (const std::system_error&) {
    stop();
    throw;
  }
}

void ConnectionWorker::submit(std::vector<QueuedRequest> requests) {
  if (const auto state = state_.lock(); !state->stopping) {
    std::ranges::move(requests, std::back_inserter(state->waiting));
    dropStaleLink(*state);
    writeWaiting(*state);
    return;
  }
  failAll(requests, std::make_exception_ptr(WorkerStopped()));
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
  if (idleTime(*state.link) > options_.idle_limit) state.link->state.goStale();
  // Nothing is owed on an idle connection, so input there is the server closing it, or nonsense.
  if (state.written.empty() && (state.link->state.stale() || state.link->connection.hasInput())) endLink(state);
}

/// A clock that has been set back must not keep a link alive.
std::chrono::nanoseconds ConnectionWorker::idleTime(const Link& link) const {
  return abs(options_.clock() - link.last_activity);
}

/// Writes as many of the waiting requests as the link has room for. Usually that is done there and then, which spares
/// each page the waking of a thread; what would have to wait is left to the helper.
void ConnectionWorker::writeWaiting(State& state) {
  if (const auto& link = state.link) {
    for (; state.linkTakesMore() && !state.waiting.empty(); link->state.wrote(), state.waiting.pop_front()) {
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

bool ConnectionWorker::State::linkTakesMore() const { return link->state.takesMore(written.size(), pipelines); }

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
    const QueuedRequest* oldest = nullptr;
    bool answered_before = false;
    {
      auto state = state_.lock();
      state.wait(reader_wanted_, [&] { return state->stopping || !state->written.empty(); });
      if (state->stopping) return;
      link = state->link;
      oldest = &state->written.front();
      answered_before = link->state.answered() != Answered::never;
    }
    auto [read, reply] = readReply(link->connection, oldest->request, answered_before);
    std::vector<QueuedRequest> settled;  // Told outside the lock, since telling them may submit more.
    Fate fate{};
    {
      const auto state = state_.lock();
      const auto& link_state = link->state;
      fate = fateOf({read, link_state.answered(), oldest->repeatable});
      if (fate.stop_pipelining) state->pipelines = false;
      // A write that heard of the failure first tells more of it.
      if (std::holds_alternative<std::exception_ptr>(reply) && link->write_failure) reply = link->write_failure;
      if (fate.action == Fate::resend) {
        state->written.front().repeatable = false;  // Once.
        endLink(*state);
      } else if (fate.action == Fate::fail_written) {
        settled = takeSent(*state);
      } else {
        settled.push_back(finishOldest(*state, fate.action == Fate::deliver_and_end));
      }
    }
    if (fate.action == Fate::fail_written) {
      failAll(settled, std::get<std::exception_ptr>(reply));
    } else if (!settled.empty()) {
      settled.front().on_reply(std::move(reply));
    }
  }
}

/// Removes the request that has just been answered, and writes the next if it was waiting for that.
QueuedRequest ConnectionWorker::finishOldest(State& state, bool end_link) {
  auto answered = std::move(state.written.front());
  state.link->state.answer(state.written.size());
  state.written.pop_front();
  state.link->last_activity = options_.clock();
  if (end_link || (!state.linkTakesMore() && state.written.empty())) {
    endLink(state);
  } else if (state.written.empty() && !state.waiting.empty()) {
    dropStaleLink(state);
    writeWaiting(state);
  }
  return answered;
}

/// Ends the link, and removes all requests that the server may have got: one that is only slow will still serve them.
std::vector<QueuedRequest> ConnectionWorker::takeSent(State& state) {
  auto& written = state.written;
  const auto end = std::max(written.end() - state.link->countUnsent(written), written.begin() + 1);
  std::vector<QueuedRequest> sent(std::make_move_iterator(written.begin()), std::make_move_iterator(end));
  written.erase(written.begin(), end);
  endLink(state);
  return sent;
}

/// The requests that are still on it wait for the next.
void ConnectionWorker::endLink(State& state) {
  std::move(state.written.rbegin(), state.written.rend(), std::front_inserter(state.waiting));
  state.written.clear();
  std::exchange(state.link, nullptr)->connection.socket().interrupt();
  helper_wanted_.notify_one();
}

}  // namespace wayhouse::http
