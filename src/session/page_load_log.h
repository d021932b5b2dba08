#pragma once

#include <memory>
#include <string>

#include "session/context.h"

namespace wayhouse::session {

/// One row of the table `pageloads`, in the order of its columns.
struct LogItem {
  base::UtcTime logTime;  ///< Stored as local time.
  base::SharedText logStatusBefore;
  base::SharedText logStatusAfter;
  std::shared_ptr<const LoadedState> logStateBefore;  ///< Null, and stored as empty sets, where none was ever loaded.
  std::shared_ptr<const LoadedState> logStateAfter;
  std::string logSessionId{};  ///< Filled in by log_page_load.
  text::Uri logRequestedUrl;
  text::PostParams logParameters;
  text::Uri logRetrievedUrl;
  base::SharedText logPageText;
};

/// Queues the row, with its passwords masked, on the character's log and returns. Throws, logging nothing, unless the
/// request has a session id and the row has both statuses. Its state need not be readable.
void log_page_load(const RequestContext& context, const ApiInfo& character, LogItem item);

}  // namespace wayhouse::session
