#include "server/browser_connections.h"

#include <algorithm>

#include "platform/process.h"

namespace wayhouse::server {

std::size_t idle_to_close(std::size_t open, std::size_t idle, std::uint64_t descriptor_limit) {
  const auto allowed = descriptor_limit - descriptor_limit / 4;
  return open <= allowed ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(idle, open - allowed));
}

BrowserConnections::Open BrowserConnections::open(platform::Socket& socket, std::uint64_t arrival) {
  const auto limit = platform::descriptor_limit();
  auto state = state_.lock();
  ++state->open;
  for (auto count = idle_to_close(state->open, state->idle.size(), limit); count > 0; --count) {
    auto* oldest = state->idle.front();
    state->idle.pop_front();
    oldest->closed_for_room_ = true;
    oldest->socket_.interrupt();
    --state->open;
  }
  return Open(*this, socket, arrival, state->idle);
}

BrowserConnections::Open::Open(BrowserConnections& all, platform::Socket& socket, std::uint64_t arrival,
                               std::list<Open*>& idle)
    : all_(all), socket_(socket), arrival_(arrival) {
  // A thread may be held up between accepting its connection and opening it, so that later ones are opened first.
  const auto before =
      std::ranges::find_if(idle.rbegin(), idle.rend(), [&](const Open* other) { return other->arrival_ < arrival; });
  place_ = idle.insert(before.base(), this);
}

BrowserConnections::Open::~Open() {
  {
    auto state = all_.state_.lock();
    if (!closed_for_room_) {
      --state->open;
      if (serving_)
        --state->serving;
      else
        state->idle.erase(place_);
    }
    if (state->give_back_at == 0 || state->serving > state->give_back_at) return;
    state->give_back_at = state->serving > few_at_once ? state->serving / 2 : 0;
  }
  // Threads that allocate at once do so in heaps of their own or between each other's blocks, so what they free lies
  // scattered below blocks still in use, and the allocator gives none of it back by itself. One request at a time
  // frees its memory where the next one takes it again.
  platform::give_back_free_memory();
}

bool BrowserConnections::Open::await_request(platform::Timeout limit, const platform::Event& stop) {
  return socket_.wait_for_input(limit, stop) && !closed_for_room_;
}

bool BrowserConnections::Open::begin_serving() {
  auto state = all_.state_.lock();
  if (closed_for_room_) return false;
  state->idle.erase(place_);
  if (++state->serving > few_at_once) state->give_back_at = std::max(state->give_back_at, state->serving / 2);
  serving_ = true;
  return true;
}

}  // namespace wayhouse::server
