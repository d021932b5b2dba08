#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/errors.h"
#include "session/context.h"

namespace wayhouse::session {

/// One row of the table `pageloads`, in the order of its columns.
struct LogItem {
  base::UtcTime logTime;         ///< Stored as local time.
  SharedStatus logStatusBefore;  ///< Stored as its text. Null where it is not known.
  SharedStatus logStatusAfter;
  std::shared_ptr<const LoadedState> logStateBefore;  ///< Null, and stored as empty sets, where none was ever loaded.
  std::shared_ptr<const LoadedState> logStateAfter;
  std::string logSessionId{};  ///< Filled in by log_page_load.
  text::Uri logRequestedUrl;
  text::PostParams logParameters;
  text::Uri logRetrievedUrl;
  base::SharedText logPageText;
};

/// Queues the row, with its passwords masked, on the log that its status after names, and returns nothing. Or, queuing
/// nothing, says why the page has no row: a status of it is not known, or names no log, or the request has no session
/// id. Its state need not be readable.
[[nodiscard]] std::optional<base::InternalError> log_page_load(const RequestContext& context, LogItem item);

}  // namespace wayhouse::session
