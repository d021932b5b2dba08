/*
 * Finds or makes the session that a request's cookie names, and points the request at its data and
 * one of its two connections. The map's lock is held only for the lookup; the bare pointers handed
 * out stay valid because map entries do not move and nothing here erases one.
 */
#include "server/session_cache.h"

#include "http/connection.h"
#include "http/hosts.h"

namespace wayhouse::server {

SessionCache::~SessionCache() {
  // get_server_session tests this flag under the same lock, so a late request gets WorkerStopped
  // and the loops below can walk the map unlocked.
  state_.lock()->closed = true;
  auto& sessions = state_.lock()->sessions;  // Nothing adds to it any more.
  // This comes before the wait, since a task still waiting for the game would hold it up.
  for (auto& [key, session] : sessions) {
    session.mainServerConnection.stop();
    session.chatServerConnection.stop();
  }
  resources_.tasks.wait_until_idle();
  // A script's finalizers may still call host functions, so the scripts go while their sessions are whole.
  for (auto& [key, session] : sessions) session.serverSessionData.luaScriptCacheRef.exchange({});
  resources_.tasks.wait_until_idle();
}

void SessionCache::attach(session::RequestContext& context, std::optional<std::string> cookie, std::string user_agent,
                          Lane lane) {
  auto session_id = session::getSessionId(cookie);
  auto server_base_url = http::game_host.baseUrl();
  // The URL is half of the key: when the proxy setting changes, the same cookie gets a new
  // session, while serverUrl below still names the game server.
  auto& session = get_server_session({session_id, http::upstreamProxyUrl().value_or(server_base_url)});
  context.requestResources.sessionData = &session.serverSessionData;
  context.requestResources.connection = std::make_shared<session::ConnectionType>(session::ConnectionType{
      .cookie = std::move(cookie),
      .sessionId = std::move(session_id),
      .userAgent = std::move(user_agent),
      .serverUrl = std::move(server_base_url),
      .serverConnection = lane == Lane::chat ? &session.chatServerConnection : &session.mainServerConnection});
}

session::ServerSessionType& SessionCache::get_server_session(const Key& key) {
  const auto state = state_.lock();
  if (state->closed) throw http::WorkerStopped();
  const auto& connection_url = key.second;
  return state->sessions.try_emplace(key, connection_url, resources_.httpOptions).first->second;
}

}  // namespace wayhouse::server
