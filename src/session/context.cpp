/*
 * Gives checked access to what a request context points to. A bad URL or a missing cookie is a
 * UserError, a step taken too early an InternalError. getLoadedState goes through getStateRef and
 * that through requireReadableState, so neither reaches the state past the check.
 */
#include "session/context.h"

#include "base/errors.h"
#include "base/notation.h"

namespace wayhouse::session {

text::Uri ConnectionType::serverUri() const {
  auto uri = text::parseUri(serverUrl);
  if (!uri || uri->scheme.empty())
    throw base::UserError("the game server's URL is not valid: " + base::show(serverUrl));
  return *std::move(uri);
}

const std::string& ConnectionType::requiredSessionId() const {
  if (!sessionId) throw base::UserError("the request has no session cookie");
  return *sessionId;
}

const PageFunctions& RequestContext::functions() const {
  if (pageFunctions == nullptr) throw base::InternalError("This request has no page functions yet");
  return *pageFunctions;
}

SharedStatus getCachedApiStatus(const RequestContext& context) {
  // The first call fixes which status is meant, and the second waits for it.
  return context.functions().statusGetterFunc(context)();
}

void requireReadableState(const RequestContext& context) {
  if (!canReadState(context)) throw base::InternalError("Invalid state while trying to read");
}

StateCell& getStateRef(const RequestContext& context) {
  requireReadableState(context);
  return context.sessionData().stateRef;
}

std::shared_ptr<const LoadedState> getLoadedState(const RequestContext& context) {
  // This is a snapshot: a later replace leaves it as it is.
  auto state = getStateRef(context).current();
  if (!state) throw base::InternalError("No state has been loaded");
  return state;
}

void withLogDb(const RequestContext& context, const ApiInfo& character, storage::DatabaseAction action) {
  // The log is named by the character passed in, not by the session's present status, so a late
  // row still reaches its own log.
  const auto file_name = storage::logFileName(character.apiName(), character.apiAscension());
  context.server().databases.run_on_log_db(file_name, std::move(action));
}

}  // namespace wayhouse::session
