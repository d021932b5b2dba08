#include "state/copy_ledger.h"

#include "base/errors.h"
#include "state/tables.h"

namespace wayhouse::state {
namespace {

using session::RequestContext;

// Its own table, which no state set shares and no copy carries. Without it, a database from before is not ahead.
constexpr auto create_sql =
    "CREATE TABLE IF NOT EXISTS server_copy(name TEXT NOT NULL, value TEXT NOT NULL, "
    "PRIMARY KEY(name));";

storage::DatabaseAction markAhead(bool ahead) {
  return [ahead](storage::Database& database) {
    runDbCommand(database, create_sql);
    runDbCommand(database, ahead ? "INSERT OR REPLACE INTO server_copy(name, value) VALUES('ahead', '1');"
                                 : "DELETE FROM server_copy WHERE name = 'ahead';");
  };
}

}  // namespace

CopyLedger& CopyLedger::of(const RequestContext& context) {
  const auto ledger = context.sessionData().copyLedger.lock();
  if (!*ledger) *ledger = std::make_shared<CopyLedger>();
  return **ledger;  // The session keeps it for as long as it lives.
}

bool CopyLedger::isAhead(const RequestContext& context, const Lock& /*lock*/) const {
  bool ahead = false;
  // It makes nothing, so that neither a lock nor a full disk keeps it from being read.
  askStateDb(context, getApiInfo(context), [&](storage::Database& database) {
    ahead = !runDbQuery(database, "SELECT 1 FROM sqlite_master WHERE name = 'server_copy';").empty() &&
            !runDbQuery(database, "SELECT 1 FROM server_copy WHERE name = 'ahead';").empty();
  });
  return ahead;
}

void CopyLedger::tookCopy(const RequestContext& context, const Lock& /*lock*/) {
  withStateDb(context, getApiInfo(context), markAhead(false));
}

std::string CopyLedger::upload(const RequestContext& context, const Lock& /*lock*/,
                               const std::function<std::string()>& send) {
  if (owes_) throw base::UserError("the state stored on the server has not been taken over yet, so it is not replaced");
  const auto character = getApiInfo(context);
  // Marked before the upload, so that neither its failure nor the end of the program can hide that it did not arrive.
  withStateDb(context, character, markAhead(true));
  auto store = send();
  withStateDb(context, character, markAhead(false));
  return store;
}

}  // namespace wayhouse::state
