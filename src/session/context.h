#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/threads.h"
#include "http/redirects.h"
#include "session/log_writer.h"
#include "session/page_rows.h"
#include "session/session.h"
#include "session/stop.h"
#include "storage/databases.h"
#include "text/form.h"

// The request context: what nearly every operation gets. It is a small value, made for one browser request and copied
// freely, also into tasks that outlive the request. What it points to belongs to the server, which outlives them all.
namespace wayhouse::session {

struct RequestContext;

/// What all sessions share.
struct ServerResources {
  explicit ServerResources(const http::Options& options) : httpOptions(options) {}

  const http::Options httpOptions;
  std::atomic<bool> luaBlockedRef = false;  ///< Whether scripts are barred from requesting pages.
  std::mutex chatStateLock;                 ///< Held from reading a chat state file until it is written back.
  StopState stopping;                       ///< How the work under way ends once the program is asked to stop.
  LogWriter logWriter;
  storage::Databases databases;
  PageRows pageRows{databases};
  base::TaskPool tasks;  ///< The work on pages. Declared last, so that it is waited for before the rest is destroyed.
};

/// How a request reaches the game.
struct ConnectionType {
  std::optional<std::string> cookie;     ///< The browser's Cookie header.
  std::optional<std::string> sessionId;  ///< getSessionId of it.
  std::string userAgent;
  std::string serverUrl;
  http::ConnectionWorker* serverConnection;

  /// Throws UserError unless `serverUrl` is an absolute URI.
  text::Uri serverUri() const;

  /// Throws UserError if there is none.
  const std::string& requiredSessionId() const;
};

struct LogChannels {
  LogWriter* logChan;  ///< For timing, script and download lines. Null discards them, as chat requests do.
  LogWriter* httpLogChan;
};

struct Page {
  std::string text;
  text::Uri uri;
};

struct PageOutcome {
  Page page;
  bool isErrorPage = false;  ///< It shows a failure, and no further script is to touch it.
};

struct FetchedPage : http::FetchResult {
  /// For a request that resets the status: the last one from before it went out, and the one right behind it, whatever
  /// has been sent since. They give null where the game did not tell in time.
  StatusGetter statusBefore{};
  StatusGetter statusAfter{};
};

/// How pages are fetched, which differs between main and chat requests. Each function returns at once.
struct PageFunctions {
  using PendingFetch = std::shared_future<FetchedPage>;

  /// A page as the player gets it. Waiting for it is what processes and logs it, so somebody has to.
  std::shared_future<PageOutcome> (*processPageFunc)(const RequestContext&, const text::Uri&, const text::PostParams&);

  /// A page as the game sent it.
  PendingFetch (*fetchPageFunc)(const RequestContext&, const text::Uri&, const text::PostParams&);

  /// Any request to the game, with what it may do to the character's status.
  PendingFetch (*serverRequestFunc)(const RequestContext&, const text::Uri&, const text::PostParams&, StatusEffect);

  /// The session's status as of this call, whatever pages are loaded before the getter is run.
  StatusGetter (*statusGetterFunc)(const RequestContext&);
};

struct RequestResources {
  std::shared_ptr<const ConnectionType> connection;
  SessionDataType* sessionData;
  std::shared_ptr<std::atomic<int>> logDepthRef;  ///< How many timed intervals are open.
  ServerResources* server;
};

struct RequestContext {
  LogChannels logChannels;
  const PageFunctions* pageFunctions = nullptr;  ///< Null until a request handler puts them in.
  RequestResources requestResources;
  bool stateReadable = false;  ///< Whether the session's state was loaded for this request.

  const ConnectionType& connection() const { return *requestResources.connection; }
  SessionDataType& sessionData() const { return *requestResources.sessionData; }
  ServerResources& server() const { return *requestResources.server; }

  /// Throws InternalError while there are none.
  const PageFunctions& functions() const;
};

/// The session's status. Waits for the game unless it is cached; a failure to get it is thrown.
SharedStatus getCachedApiStatus(const RequestContext& context);

inline void refreshApiStatus(const RequestContext& context) { getCachedApiStatus(context); }

inline ApiInfo getApiInfo(const RequestContext& context) { return ApiInfo(getCachedApiStatus(context)); }

inline bool canReadState(const RequestContext& context) { return context.stateReadable; }

/// Throws InternalError unless the state is readable. All that reads or writes the state stands behind it.
void requireReadableState(const RequestContext& context);

/// The same, and gives the session's state.
StateCell& getStateRef(const RequestContext& context);

/// What the cell holds now. Also throws if that is nothing.
std::shared_ptr<const LoadedState> getLoadedState(const RequestContext& context);

/// Queues the action on the page-load log of this character's current ascension and returns.
void withLogDb(const RequestContext& context, const ApiInfo& character, storage::DatabaseAction action);

}  // namespace wayhouse::session
