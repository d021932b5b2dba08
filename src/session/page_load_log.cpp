/*
 * Turns one finished page into a row of its character's log. log_page_load makes the checks and
 * finds the log's name on the calling thread, and only then queues insert_row, which does the
 * formatting when the action runs. A refusal that concerns the page comes back as a value, so the
 * caller can still deliver the page.
 */
#include "session/page_load_log.h"

#include "base/console.h"
#include "base/notation.h"
#include "storage/pageloads.h"
#include "text/secrets.h"

namespace wayhouse::session {
namespace {

std::string printed_state(const StateMaps& sets) {
  // The request and session sets are left out of the row.
  return fmt::format(R"([("character",{}),("ascension",{}),("day",{})])", base::show(sets[StateSet::character]),
                     base::show(sets[StateSet::ascension]), base::show(sets[StateSet::day]));
}

/// A session that has never had its state loaded knows of no variable.
std::string printed_state(const std::shared_ptr<const LoadedState>& state) {
  return printed_state(state ? state->stateMaps : StateMaps{});
}

void insert_row(storage::Database& database, const LogItem& item) {
  std::optional<std::string> parameters;
  if (item.logParameters) parameters = base::show(text::maskPasswords(*item.logParameters));
  // The statuses are dereferenced unchecked because log_page_load lets no null one through. The
  // page text has no such check, so the caller must set it.
  storage::runDbCommand(database, storage::insert_pageload_sql,
                        {base::format_local_time(item.logTime), *item.logStatusBefore->text(),
                         *item.logStatusAfter->text(), printed_state(item.logStateBefore),
                         printed_state(item.logStateAfter), item.logSessionId, fmt::format("{}", item.logRequestedUrl),
                         parameters, fmt::format("{}", item.logRetrievedUrl), *item.logPageText});
}

}  // namespace

std::optional<base::InternalError> log_page_load(const RequestContext& context, LogItem item) {
  // This catches only null. A busy game's answer passes here and fails below, when its name is
  // asked for.
  if (!item.logStatusBefore || !item.logStatusAfter) {
    return base::InternalError(fmt::format("The status before or after {} is not known", item.logRequestedUrl));
  }
  if (!context.connection().sessionId) return base::InternalError("the request has no session cookie");
  item.logSessionId = *context.connection().sessionId;
  try {
    // By now the session's own status may be that of a later page, a logout for one.
    const ApiInfo character(item.logStatusAfter);
    // The character holds its own pointer to the status, so moving the item into the action does
    // not empty it.
    withLogDb(context, character,
              [item = std::move(item)](storage::Database& database) { insert_row(database, item); });
  } catch (const base::InternalError& names_no_log) {
    // A status without a name or an ascension number ends here, before anything has been queued.
    return names_no_log;
  }
  return std::nullopt;
}

}  // namespace wayhouse::session
