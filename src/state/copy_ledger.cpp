#include "state/copy_ledger.h"

#include "base/console.h"
#include "base/errors.h"
#include "base/notation.h"
#include "base/notation_reader.h"
#include "platform/files.h"
#include "state/tables.h"

namespace wayhouse::state {
namespace {

using session::RequestContext;

// Its own table, which no state set shares and no copy carries. Without it, a database from before is not ahead and
// owes nothing. Its rows: "ahead"; "owed <n>", a change kept for the takeover, as the printed pair of its turn count
// and the list of its table, its name and, unless it removed the variable, its value (older versions kept the list
// alone); "noted", the text of the last note that the copy is newer.
constexpr auto copy_table = "server_copy";

/// Without the mark, nothing is owed either: the copy holds all of ours. Writes nothing where there is nothing to
/// remove.
void markAhead(storage::Database& database, bool ahead) {
  if (ahead) {
    createStateTable(database, copy_table);
    runDbCommand(database, "INSERT OR REPLACE INTO server_copy(name, value) VALUES('ahead', '1');");
  } else if (tableExists(database, copy_table)) {
    runDbCommand(database, "DELETE FROM server_copy WHERE name = 'ahead' OR name LIKE 'owed %';");
  }
}

/// The note of this text has served.
void writeNoted(storage::Database& database, const std::string& note) {
  createStateTable(database, copy_table);
  runDbCommand(database, "INSERT OR REPLACE INTO server_copy(name, value) VALUES('noted', ?);", {note});
}

std::string notePath(const session::ApiInfo& character) {
  return storage::getFilePath(storage::DirectoryKind::state,
                              storage::stateFileName(character.apiName()) + ".copy-is-newer");
}

std::optional<OwedChange> maybeReadOwedChange(const std::string& printed) {
  auto stamped = base::maybeRead<std::pair<std::int64_t, std::vector<std::string>>>(printed);
  const auto fields = stamped ? std::optional(stamped->second) : base::maybeRead<std::vector<std::string>>(printed);
  if (!fields || fields->size() < 2 || fields->size() > 3) return std::nullopt;
  return OwedChange{fields->at(0), fields->at(1), fields->size() == 3 ? std::optional(fields->at(2)) : std::nullopt,
                    stamped ? std::optional(stamped->first) : std::nullopt};
}

OwedChange readOwedChange(const std::string& printed) {
  if (auto change = maybeReadOwedChange(printed)) return *std::move(change);
  throw base::InternalError("Unreadable change owed to the copy: " + printed);
}

}  // namespace

CopyLedger& CopyLedger::of(const RequestContext& context) {
  const auto ledger = context.sessionData().copyLedger.lock();
  if (!*ledger) *ledger = std::make_shared<CopyLedger>();
  return **ledger;  // The session keeps it for as long as it lives.
}

void CopyLedger::check(const Lock& lock) const {
  if (&lock.ledger_ != this) throw base::InternalError("The upload lock of another session is held");
}

void CopyLedger::incurTakeover(const Lock& lock) {
  check(lock);
  owes_ = true;
  failed_try_.reset();
}

bool CopyLedger::mayRetry(const Lock& lock, base::UtcTime now) const {
  check(lock);
  return !failed_try_ || now - *failed_try_ >= retry_pause || now < *failed_try_;
}

void CopyLedger::failedTry(const Lock& lock, base::UtcTime now) {
  check(lock);
  failed_try_ = now;
}

void CopyLedger::oweChange(storage::Database& database, const OwedChange& change) {
  createStateTable(database, copy_table);
  // Only the last change of a variable counts, so a takeover that is never made keeps one row for each variable.
  for (const auto& row : runDbQuery(database, "SELECT name, value FROM server_copy WHERE name LIKE 'owed %';")) {
    // A row that cannot be read is left for the takeover to report: the change is not to fail for it.
    const auto owed = row[1] ? maybeReadOwedChange(*row[1]) : std::nullopt;
    if (owed && owed->table == change.table && owed->name == change.name) {
      runDbCommand(database, "DELETE FROM server_copy WHERE name = ?;", {*row[0]});
    }
  }
  std::vector<std::string> fields{change.table, change.name};
  if (change.value) fields.push_back(*change.value);
  runDbCommand(database,
               "INSERT INTO server_copy(name, value) SELECT 'owed ' || (coalesce(max(CAST(substr(name, 6) AS "
               "INTEGER)), 0) + 1), ? FROM server_copy WHERE name LIKE 'owed %';",
               {change.turn ? base::show(std::pair(*change.turn, fields)) : base::show(fields)});
}

CopyMarks CopyLedger::marks(const RequestContext& context, const Lock& lock) const {
  check(lock);
  const auto character = getApiInfo(context);
  const auto note = platform::read_file_if_exists(notePath(character));
  CopyMarks marks;
  marks.note = note;
  // It makes nothing, so that neither a lock nor a full disk keeps it from being read.
  askStateDb(context, character, [&](storage::Database& database) {
    if (!tableExists(database, copy_table)) {
      marks.copyNewer = note.has_value();
      return;
    }
    std::optional<std::string> noted;
    for (const auto& row : runDbQuery(database,
                                      "SELECT name, value FROM server_copy WHERE name IN ('ahead', 'noted') OR name "
                                      "LIKE 'owed %' ORDER BY CAST(substr(name, 6) AS INTEGER);")) {
      if (!row[0] || !row[1]) throw base::InternalError("Error loading state from database");
      if (*row[0] == "ahead") marks.ahead = true;
      if (*row[0] == "noted") noted = row[1];
      if (row[0]->starts_with("owed ")) marks.owed.push_back(readOwedChange(*row[1]));
    }
    marks.copyNewer = note && note != noted;
  });
  return marks;
}

storage::DatabaseAction CopyLedger::settle(const Lock& lock, bool ahead, const std::optional<std::string>& note) {
  check(lock);
  owes_ = false;
  return [ahead, note](storage::Database& database) {
    markAhead(database, false);
    if (ahead) markAhead(database, true);
    if (note) writeNoted(database, *note);
  };
}

void CopyLedger::forgetNewerCopy(const RequestContext& context, const Lock& lock) {
  check(lock);
  if (const auto path = notePath(getApiInfo(context)); platform::file_exists(path)) platform::remove_file(path);
}

std::string CopyLedger::upload(const RequestContext& context, const Lock& lock,
                               const std::function<std::string()>& make,
                               const std::function<void(const std::string&)>& send) {
  check(lock);
  if (owes_) throw base::UserError("the state stored on the server has not been taken over yet, so it is not replaced");
  const auto character = getApiInfo(context);
  // Marked before the upload, so that neither its failure nor the end of the program can hide that it did not arrive.
  withStateDb(context, character, [](auto& database) { markAhead(database, true); });
  // The copy must not get ahead of the file unseen: where the writes before cannot be made now, a note says that it
  // may be, until a write behind the upload is made.
  std::optional<std::string> note;
  std::optional<std::string> earlier_note;
  const auto path = notePath(character);
  if (!makeStateWrites(context, character)) {
    try {
      earlier_note = platform::read_file_if_exists(path);
      const auto token = fmt::format("{}", base::now().time_since_epoch().count());
      platform::write_file(path, token);
      note = token;
    } catch (const std::system_error& error) {
      // A disk without room for the note has none for the writes either. Then the marker decides, as it would
      // for a change that never reached the copy.
      base::console_line("db action failed: {}", error.what());
    }
  }
  std::string store;
  try {
    store = make();
  } catch (const std::exception&) {
    // Nothing went out.
    if (note && earlier_note) platform::write_file(path, *earlier_note);
    if (note && !earlier_note) platform::remove_file(path);
    throw;
  }
  // Once it has gone out, it may have landed even where its answer fails: its note then ends as for one that arrived,
  // once the writes before are in the file, but this computer stays ahead.
  const auto behind = [note](bool arrived) {
    return [note, arrived](storage::Database& database) {
      if (arrived) markAhead(database, false);
      if (note) writeNoted(database, *note);
    };
  };
  try {
    send(store);
  } catch (const std::exception&) {
    withStateDb(context, character, behind(false));
    throw;
  }
  withStateDb(context, character, behind(true));
  return store;
}

}  // namespace wayhouse::state
