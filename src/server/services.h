#pragma once

#include <atomic>
#include <memory>

#include "base/fair_mutex.h"
#include "base/threads.h"
#include "gamedata/update.h"
#include "platform/descriptor.h"
#include "reports/compression.h"
#include "server/browser_connections.h"
#include "server/large_forms.h"
#include "server/session_cache.h"

namespace wayhouse::server {

/// All that lives for the whole run. Each member is declared after those that its threads use, and so stops before
/// them.
struct Services {
  Services(const platform::Event& stop_requested, const http::Options& options);

  /// Set once the program is asked to stop.
  const platform::Event& stop_requested;
  std::atomic<bool> data_files_loaded = false;

  /// Main requests hold it in turn, so that pages reach the game and the scripts in the order of the player's clicks.
  base::FairMutex main_request_turn;
  const std::shared_ptr<std::atomic<int>> main_log_depth = std::make_shared<std::atomic<int>>();
  BrowserConnections browsers;
  LargeForms large_forms;

  session::ServerResources resources;
  gamedata::DataFileUpdater data_files;
  reports::LogCompressor old_logs;

  /// Runs the last two. Both may be cut off at any point, so stopping the program does not wait for them.
  base::TaskPool chores;

  SessionCache sessions{resources};
};

}  // namespace wayhouse::server
