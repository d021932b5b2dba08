/*
 * Builds a request context by hand on top of a server session and its resources. The context holds
 * raw pointers into both optionals, so it is usable only between start() and stop().
 */
#include "support/player.h"

#include "state/loading.h"
#include "state/takeover.h"
#include "zal/api.h"
#include "zal/page_fetch.h"

namespace wayhouse {

void Player::start() {
  // Static, since the context keeps a pointer to this table after start() has returned.
  static constexpr session::PageFunctions functions{zal::fetch_page_unprocessed, zal::async_fetch_page,
                                                    zal::fetchServerPage, zal::cached_status_getter};
  auto& resources = resources_.emplace(http::Options{});
  auto& session = session_.emplace(server.url(), http::Options{});
  const session::ConnectionType connection{cookie, session::getSessionId(cookie), "test", server.url(),
                                           &session.mainServerConnection};
  // Assigning the whole context also puts fields not named here, such as stateReadable, back to
  // their defaults.
  context = {.logChannels = {&resources.logWriter, &resources.logWriter},
             .pageFunctions = &functions,
             .requestResources = {std::make_shared<session::ConnectionType>(connection), &session.serverSessionData,
                                  std::make_shared<std::atomic<int>>(), &resources}};
}

void Player::stop() {
  // After log_lines() the destructor calls this again and finds nothing left to do.
  if (!session_) return;
  EXPECT_TRUE(resources_->tasks.wait_until_idle(30s));
  session_->serverSessionData.luaScriptCacheRef.exchange({});
  session_->mainServerConnection.stop();
  resources_.reset();
  session_.reset();
}

void Player::load_state() {
  state::loadStateFromDB(context);
  context.stateReadable = true;
  state::retryOwedTakeover(context);
}

std::vector<std::string> Player::log_lines(const std::string& file) {
  stop();
  return lines_of(file);
}

}  // namespace wayhouse
