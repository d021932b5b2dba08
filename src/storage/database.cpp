/*
 * Wraps SQLite connections and statements so that callers deal in our one-byte texts and in
 * exceptions. Texts are turned into UTF-8 on their way into a statement and back when a column is
 * read. runDbQuery and runDbCommand both run a Statement through forEachRow, which reports a
 * failure on the console before passing it on; a Statement used directly only throws. A Statement
 * borrows its Database's handle, so it has to be gone before that connection closes.
 */
#include "storage/database.h"

#include <algorithm>
#include <array>

#include <fmt/core.h>
#include <sqlite3.h>

#include "base/console.h"
#include "base/errors.h"
#include "platform/files.h"
#include "storage/latin1.h"

namespace wayhouse::storage {
namespace {

// A deferred BEGIN locks nothing. It takes a real read, such as this one, to get the read lock and
// to have SQLite roll back a journal left by a crash.
constexpr std::string_view first_read = "SELECT count(*) FROM sqlite_master;";

// If SQLite cannot answer, `moved` stays 0 and the file counts as being in its place.
bool hasMoved(sqlite3* database) {
  int moved = 0;
  sqlite3_file_control(database, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
  return moved != 0;
}

// The statement is built inside the try, so failures in preparing and binding are reported as well
// as those in stepping.
void forEachRow(Database& database, std::string_view sql, const Parameters& parameters, auto visit) {
  try {
    Statement statement(database, sql, parameters);
    while (statement.step()) visit(statement);
  } catch (const DatabaseError& error) {
    reportDbFailure(sql, error);
    throw;
  }
}

}  // namespace

// Has to run before another call on the connection replaces its extended code. The low byte of a
// code is its primary one: SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10, SQLITE_IOERR. `moved_`
// reads `extended_code_`, so it must stay declared after it.
DatabaseError::DatabaseError(std::string_view step, int code, std::string_view message, sqlite3* database)
    : std::runtime_error(fmt::format("SQLite error {} ({}) in {}: {}", code, sqlite3_errstr(code), step, message)),
      code_(code),
      extended_code_(database != nullptr ? sqlite3_extended_errcode(database) : code),
      // SQLite finds its journal by the file's name: when that leads elsewhere, the journal cannot be made or removed.
      moved_(extended_code_ == SQLITE_READONLY_DBMOVED ||
             (database != nullptr && (code & 0xff) == SQLITE_IOERR && storage::hasMoved(database))) {}

bool DatabaseError::locked() const { return code_ == SQLITE_BUSY; }

bool DatabaseError::mayPass() const {
  // A disk without room cuts a write short, which SQLite calls a full disk, or refuses it, an I/O error in writing.
  const bool no_room = code_ == SQLITE_FULL || extended_code_ == SQLITE_IOERR_WRITE;
  return locked() || no_room || moved_;
}

Database::Database(const std::string& path, std::chrono::milliseconds lock_wait, Missing missing)
    : handle_(nullptr, sqlite3_close) {
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (missing == Missing::create ? SQLITE_OPEN_CREATE : 0);
  const int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  // SQLite usually hands out a handle even when opening fails. Owning it before the check gets it
  // closed when the constructor throws.
  handle_.reset(handle);
  if (code != SQLITE_OK) throw DatabaseError("open", code, path, handle);
  setLockWait(lock_wait);
}

void Database::setLockWait(std::chrono::milliseconds lock_wait) {
  // A wait of 0 removes the busy handler, so a locked file then fails at once.
  sqlite3_busy_timeout(handle_.get(), static_cast<int>(lock_wait.count()));
}

bool Database::hasMoved() const { return storage::hasMoved(handle_.get()); }

void Database::fillIfEmpty(Database& source) {
  if (Statement(*this, "SELECT 1 FROM sqlite_master;").step()) return;
  // Statement by statement, so that it can share a transaction with the writes that follow.
  for (const auto& schema : runDbQuery(source,
                                       "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                                       "ORDER BY type = 'table' DESC, rowid;")) {
    // Tables come first and are filled at once, so triggers made later do not fire on the copied
    // rows. Entries without SQL are left out of the query because they are indexes that CREATE
    // TABLE makes itself.
    runDbCommand(*this, *schema[2]);
    if (*schema[0] != "table") continue;
    const auto table = "\"" + *schema[1] + "\"";
    Statement rows(source, "SELECT * FROM " + table + ";");
    std::string insert;
    while (rows.step()) {
      // Built at the first row, when the column count is needed: three columns give "VALUES(?, ?,
      // ?);". An empty table needs no insert.
      if (insert.empty()) {
        insert = "INSERT INTO " + table + " VALUES(?";
        for (int column = 1; column < rows.columnCount(); ++column) insert += ", ?";
        insert += ");";
      }
      // Owns the texts, since Parameters holds only views of them, until the insert has run.
      std::vector<std::optional<std::string>> values;
      values.reserve(static_cast<std::size_t>(rows.columnCount()));
      for (int column = 0; column < rows.columnCount(); ++column) {
        values.push_back(rows.columnType(column) == ColumnType::null ? std::nullopt
                                                                     : std::optional(rows.columnText(column)));
      }
      runDbCommand(*this, insert, Parameters(values.begin(), values.end()));
    }
  }
}

void Database::transaction(const std::function<void()>& work, Begin begin) {
  // In the order of Begin's values, which serve as the index.
  constexpr std::array<std::string_view, 3> begin_statements{"BEGIN", "BEGIN IMMEDIATE", begin_sql};
  // Outside the try, because a BEGIN that fails leaves nothing to roll back. SQLite does not nest
  // transactions, so `work` must not start another, by copyTo() for example.
  Statement(*this, begin_statements.at(static_cast<std::size_t>(begin))).step();
  try {
    work();
    Statement(*this, "COMMIT").step();
  } catch (const std::exception&) {
    // After some failures SQLite has rolled back by itself, and this one fails.
    sqlite3_exec(handle_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void Database::consolidate() {
  Statement(*this, first_read).step();
  // When readers block the checkpoint, SQLite says so in the result row and not by an error, so
  // this does not throw then.
  Statement(*this, "PRAGMA wal_checkpoint(TRUNCATE);").step();
}

void Database::clearUnusedJournal() {
  // On leaving a mode that keeps journals, SQLite deletes the journal if it can get the write lock.
  Statement(*this, "PRAGMA journal_mode = PERSIST;").step();
  // SQLite deletes the journal only on a change of mode, hence the detour through PERSIST for a
  // connection that is already in DELETE.
  Statement(*this, "PRAGMA journal_mode = DELETE;").step();
}

void Database::copyTo(const std::string& path) {
  transaction(
      [&] {
        // Holding the read lock, no writer can change the file itself; only a write-ahead log takes new writes.
        Statement(*this, first_read).step();
        // With a write-ahead log, the file alone may lack committed pages, so a plain copy of its
        // bytes would not do.
        if (runDbQuery(*this, "PRAGMA journal_mode;").at(0).at(0) == "wal") {
          copyPages(path);
        } else {
          copyFile(path);
        }
      },
      Begin::deferred);
}

void Database::copyPages(const std::string& path) {
  Database copy(path);
  // Nobody else uses the copy, and one that is cut off is of no use.
  for (const auto* sql : {"PRAGMA journal_mode = OFF;", "PRAGMA synchronous = OFF;"}) runDbCommand(copy, sql);
  // Page by page, as of the moment of this transaction, with what its write-ahead log holds.
  std::unique_ptr<sqlite3_backup, int (*)(sqlite3_backup*)> backup(
      sqlite3_backup_init(copy.handle_.get(), "main", handle_.get(), "main"), sqlite3_backup_finish);
  // -1 asks for all pages in one step, which ends in SQLITE_DONE when it succeeds. If the backup
  // could not start, the error is found on the destination's connection.
  int code = backup ? sqlite3_backup_step(backup.get(), -1) : sqlite3_errcode(copy.handle_.get());
  // Finishing turns SQLITE_DONE into SQLITE_OK or a late error. release() keeps the pointer from
  // finishing it a second time.
  if (code == SQLITE_DONE) code = sqlite3_backup_finish(backup.release());
  if (code != SQLITE_OK) throw DatabaseError("copy", code, path);
}

void Database::copyFile(const std::string& path) {
  auto copy = platform::File::create(path);
  // We read through SQLite's own descriptor: closing a second one would drop every lock of this process on the file.
  sqlite3_file* file = nullptr;
  sqlite3_int64 size = 0;
  int code = sqlite3_file_control(handle_.get(), "main", SQLITE_FCNTL_FILE_POINTER, static_cast<void*>(&file));
  if (code == SQLITE_OK) code = file->pMethods->xFileSize(file, &size);
  std::string piece(std::size_t{64} << 10, '\0');
  // A file of 150000 bytes goes in pieces of 65536, 65536 and 18928. Only the last piece shrinks,
  // and its size brings `offset` to `size`.
  for (sqlite3_int64 offset = 0; code == SQLITE_OK && offset < size; offset += std::ssize(piece)) {
    piece.resize(std::min<sqlite3_int64>(std::ssize(piece), size - offset));
    code = file->pMethods->xRead(file, piece.data(), static_cast<int>(piece.size()), offset);
    if (code == SQLITE_OK) copy.write(piece);
  }
  if (code != SQLITE_OK) throw DatabaseError("read", code, sqlite3_db_filename(handle_.get(), "main"));
  copy.close();
}

Database openDatabase(DirectoryKind kind, std::string_view file_name) { return Database(getFilePath(kind, file_name)); }

Statement::Statement(Database& database, std::string_view sql, const Parameters& parameters)
    : database_(database.handle_.get()), handle_(nullptr, sqlite3_finalize) {
  sqlite3_stmt* handle = nullptr;
  // Compiles only the first statement in `sql`; whatever follows it is ignored.
  check("prepare", sqlite3_prepare_v2(database_, latin1ToUtf8(sql).c_str(), -1, &handle, nullptr));
  handle_.reset(handle);
  int position = 0;
  for (const auto& parameter : parameters) {
    if (parameter) {
      bind(++position, *parameter);
    } else {
      check("bind", sqlite3_bind_null(handle, ++position));
    }
  }
}

void Statement::bind(int position, std::string_view text) {
  const auto bind_utf8 = [&](std::string_view utf8, sqlite3_destructor_type lifetime) {
    const char* bytes = utf8.empty() ? "" : utf8.data();  // A null pointer would bind NULL.
    check("bind", sqlite3_bind_text64(handle_.get(), position, bytes, utf8.size(), lifetime, SQLITE_UTF8));
  };
  // ASCII is the same in UTF-8, so SQLite may read the caller's bytes in place, which is why they
  // must outlive the statement. Other text is converted into a temporary that SQLite has to copy:
  // byte 0xE9 becomes 0xC3 0xA9.
  if (isAscii(text)) {
    bind_utf8(text, SQLITE_STATIC);
  } else {
    bind_utf8(latin1ToUtf8(text), SQLITE_TRANSIENT);  // NOLINT(performance-no-int-to-ptr): SQLite's own constant
  }
}

bool Statement::step() {
  const int code = sqlite3_step(handle_.get());
  if (code != SQLITE_ROW && code != SQLITE_DONE) check("step", code);
  return code == SQLITE_ROW;
}

int Statement::columnCount() const { return sqlite3_column_count(handle_.get()); }

// Ask for this before columnText(), whose conversion of an integer leaves the reported type
// undefined.
ColumnType Statement::columnType(int column) const {
  switch (sqlite3_column_type(handle_.get(), column)) {
    case SQLITE_NULL: return ColumnType::null;
    case SQLITE_INTEGER: return ColumnType::integer;
    case SQLITE_TEXT: return ColumnType::text;
    default: return ColumnType::other;
  }
}

std::string Statement::columnText(int column) const {
  // The text has to be fetched before its length, since fetching may convert the value: the
  // integer 42 becomes two bytes.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle_.get(), column));
  return utf8ToLatin1({bytes, static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), column))});
}

void Statement::check(std::string_view step, int code) const {
  if (code != SQLITE_OK) throw DatabaseError(step, code, sqlite3_errmsg(database_), database_);
}

std::vector<Row> runDbQuery(Database& database, std::string_view sql, const Parameters& parameters) {
  std::vector<Row> rows;
  bool unexpected_contents = false;
  forEachRow(database, sql, parameters, [&](const Statement& statement) {
    auto& row = rows.emplace_back(statement.columnCount());
    for (int column = 0; column < statement.columnCount(); ++column) {
      const auto type = statement.columnType(column);
      if (type == ColumnType::other) unexpected_contents = true;
      if (type != ColumnType::null) row[column] = statement.columnText(column);
    }
  });
  // Thrown only after all rows are read, and outside forEachRow, so it gets no console report
  // here.
  if (unexpected_contents) throw base::InternalError("Unexpected database contents");
  return rows;
}

void runDbCommand(Database& database, std::string_view sql, const Parameters& parameters) {
  forEachRow(database, sql, parameters, [](const Statement&) {});
}

void reportDbFailure(std::string_view sql, const std::exception& error) {
  base::console_line("db exception: {}\n  for query: {}", error.what(), sql);
}

}  // namespace wayhouse::storage
