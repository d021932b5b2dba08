#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "storage/directories.h"

struct sqlite3;
struct sqlite3_stmt;

// SQLite. The files hold UTF-8, so that other programs can read them: each of our bytes from 128 to 255 is stored as
// the two-byte character of that code and comes back as one byte.
namespace wayhouse::storage {

class DatabaseError : public std::runtime_error {
 public:
  /// `database` is the connection that failed, if there is one: it tells what lies behind `code`.
  DatabaseError(std::string_view step, int code, std::string_view message, sqlite3* database = nullptr);

  /// Whether somebody else held the file's lock for longer than we wait.
  bool locked() const;

  /// Whether the fault lies with the moment and not with what was asked: a lock, a full disk, or a file that has been
  /// moved or replaced under its name. This alone decides which writes are kept for another try; any other failure
  /// would meet them again.
  bool mayPass() const;

 private:
  int code_;
  int extended_code_;
  bool moved_;
};

inline constexpr std::chrono::milliseconds default_lock_wait = std::chrono::seconds(5);

inline constexpr std::string_view begin_sql = "BEGIN EXCLUSIVE";

/// What a transaction locks at its start: nothing until it reads, the writing, or the whole file.
enum class Begin { deferred, immediate, exclusive };

/// What opening a file that is not there does.
enum class Missing { create, fail };

/// An open database file. One thread at a time may use it.
class Database {
 public:
  /// Opens the file for reading and writing.
  explicit Database(const std::string& path, std::chrono::milliseconds lock_wait = default_lock_wait,
                    Missing missing = Missing::create);

  void setLockWait(std::chrono::milliseconds lock_wait);

  /// Whether the name by which the file was opened now leads to another file, or to none.
  bool hasMoved() const;

  /// Becomes a copy of `source`, unless it has any table: its tables of texts and numbers, and what is made by SQL.
  /// In the transaction that is open, if one is.
  void fillIfEmpty(Database& source);

  /// Keeps all that `work` writes, or nothing if it throws; all that it reads is of one moment. An exclusive one waits
  /// for the lock first, so no reader can hold it up.
  void transaction(const std::function<void()>& work, Begin begin = Begin::exclusive);

  /// Makes the file itself hold all that was committed: undoes what a crash left half done, and takes in the
  /// write-ahead log that another program may have switched on, as far as that program's readers let it.
  void consolidate();

  /// Has SQLite remove a journal that holds nothing to undo, which it otherwise ignores until the next write. That of
  /// a writer who is still at work stays.
  void clearUnusedJournal();

  /// Writes to `path`, in place of what is there, a copy of all that the file held at one moment. That takes only a
  /// read: other readers, and a writer who has not begun to write, keep to their work. Writers of ours wait meanwhile,
  /// but for those of a write-ahead log. Fails with a DatabaseError, one that is locked() where another program held
  /// the file exclusively for longer than the lock wait.
  void copyTo(const std::string& path);

 private:
  friend class Statement;
  void copyPages(const std::string& path);
  void copyFile(const std::string& path);

  std::unique_ptr<sqlite3, int (*)(sqlite3*)> handle_;
};

Database openDatabase(DirectoryKind kind, std::string_view file_name);

/// The values for a statement's "?" marks: texts, or NULL where absent.
using Parameters = std::vector<std::optional<std::string_view>>;

enum class ColumnType { null, integer, text, other };

/// A query that is read row by row. Failures are DatabaseError.
class Statement {
 public:
  /// The texts of the parameters have to outlive it.
  Statement(Database& database, std::string_view sql, const Parameters& parameters = {});

  /// Moves to the next row. Returns false when there is none.
  bool step();

  int columnCount() const;
  ColumnType columnType(int column) const;

  /// A text, or an integer in decimal.
  std::string columnText(int column) const;

 private:
  void bind(int position, std::string_view text);
  void check(std::string_view step, int code) const;

  sqlite3* database_;
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> handle_;
};

using Row = std::vector<std::optional<std::string>>;

/// All rows of a query. A DatabaseError is reported on the console and thrown; a value that is neither text, integer
/// nor NULL gives an InternalError.
std::vector<Row> runDbQuery(Database& database, std::string_view sql, const Parameters& parameters = {});

/// The same for a statement whose rows are of no interest.
void runDbCommand(Database& database, std::string_view sql, const Parameters& parameters = {});

/// The console lines for a statement that failed.
void reportDbFailure(std::string_view sql, const std::exception& error);

}  // namespace wayhouse::storage
