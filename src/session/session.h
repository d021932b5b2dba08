#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/guarded.h"
#include "http/connection_worker.h"
#include "session/loaded_state.h"
#include "session/status_cache.h"

// A session keeps these for the script and state layers and never looks inside.
namespace wayhouse::scripting {
struct CachedScript;
class ItemData;
}  // namespace wayhouse::scripting
namespace wayhouse::state {
class CopyLedger;
}  // namespace wayhouse::state

// What lasts as long as one login of one browser.
namespace wayhouse::session {

/// The MD5 digest of the header's PHPSESSID value, if it holds exactly one.
std::optional<std::string> getSessionId(const std::optional<std::string>& cookie);

/// By script file; each script has one run level. A null entry is the same as none.
using ScriptCache = std::map<std::string, std::shared_ptr<scripting::CachedScript>>;

/// Shared by all requests of the session and by the tasks that they start.
struct SessionDataType {
  StatusCache statusCacheRef;

  /// When the game's latest answer arrived.
  std::atomic<base::UtcTime> lastRequestTimeRef = base::now();

  /// Reach it through getStateRef or getLoadedState; only a row takes it as it is, readable or not, to record the
  /// state last known.
  StateCell stateRef;

  /// Whether the session may upload its state, and whether a takeover is to keep it. Made at its first use.
  base::Guarded<std::shared_ptr<state::CopyLedger>> copyLedger;

  base::Guarded<std::shared_ptr<const scripting::ItemData>> luaDataCacheRef;
  base::Guarded<ScriptCache> luaScriptCacheRef;
};

struct ServerSessionType {
  ServerSessionType(const std::string& connection_url, const http::Options& options)
      : mainServerConnection(connection_url, options), chatServerConnection(connection_url, options) {}

  http::ConnectionWorker mainServerConnection;
  http::ConnectionWorker chatServerConnection;  ///< So that chat never waits behind a page.
  SessionDataType serverSessionData;
};

}  // namespace wayhouse::session
