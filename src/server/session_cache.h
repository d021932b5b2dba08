#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/guarded.h"
#include "session/context.h"

namespace wayhouse::server {

/// Which of its two connections a session uses for a request.
enum class Lane { main, chat };

/// The sessions of all browsers, kept for the whole run. Safe to call from any thread.
class SessionCache {
 public:
  explicit SessionCache(session::ServerResources& resources) : resources_(resources) {}

  /// Fails what is waiting for the game, and waits for the tasks that still use a session.
  ~SessionCache();

  /// Points the context at the session of this cookie, which is made at its first use. Requests without a session id
  /// share one. The game server and the upstream proxy are those that the environment names now.
  void attach(session::RequestContext& context, std::optional<std::string> cookie, std::string user_agent, Lane lane);

 private:
  /// The session id, and the URL that its connections go to.
  using Key = std::pair<std::optional<std::string>, std::string>;

  struct State {
    std::map<Key, session::ServerSessionType> sessions;
    bool closed = false;
  };

  session::ServerSessionType& get_server_session(const Key& key);

  session::ServerResources& resources_;
  base::Guarded<State> state_;
};

}  // namespace wayhouse::server
