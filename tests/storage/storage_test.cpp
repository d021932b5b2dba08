#include <future>
#include <latch>
#include <utility>

#include "platform/files.h"
#include "storage/databases.h"
#include "storage/map_files.h"
#include "support/sandbox.h"

namespace wayhouse::storage {
namespace {

using Storage = Sandbox;

TEST_F(Storage, DirectoriesAreMadeForTheirOwnerUnderTheBaseDirectory) {
  EXPECT_EQ(getFilePath(DirectoryKind::sqlite3_log, "a..b"), "home/logs/raw/a..b");
  EXPECT_EQ(std::filesystem::status("home/logs").permissions(), std::filesystem::perms::owner_all);
  set_env("WAYHOUSE_DIRECTORY", "other/");
  EXPECT_EQ(getDirectoryPath(DirectoryKind::state), "other/state/");
  set_env("WAYHOUSE_DIRECTORY", std::nullopt);
  set_env("XDG_DATA_HOME", "data");
  EXPECT_EQ(getDirectoryPath(DirectoryKind::state), "data/wayhouse/state/");
  set_env("XDG_DATA_HOME", std::nullopt);
  set_env("HOME", "me");
  EXPECT_EQ(getDirectoryPath(DirectoryKind::state), "me/.local/share/wayhouse/state/");
}

TEST_F(Storage, FileNamesThatCouldLeaveTheirDirectoryAreRefused) {
  for (const auto& name : {"../x"s, "a\\b"s, "C:x"s, "ab:c"s, ".."s, "a\0b"s}) {
    EXPECT_THAT(failure_of([&] { writeMapToFile(name, {}); }), HasSubstr("not a plain file name")) << name;
  }
  EXPECT_THAT(files_in("."), IsEmpty());
}

TEST_F(Storage, MapFilesHoldOnePrintedMap) {
  EXPECT_THAT(readMapFromFile("m"), IsEmpty());
  EXPECT_EQ(console(), "State file m does not already exist.\n");
  writeMapToFile("m", {{"b", "\xE9"}, {"a", ""}});
  EXPECT_EQ(platform::read_file("home/state/m"), R"(fromList [("a",""),("b","\233")])");
  EXPECT_THAT(readMapFromFile("m"), ElementsAre(Pair("a", ""), Pair("b", "\xE9")));
  platform::write_file("home/state/m", "fromList []\n\n");
  EXPECT_THAT(failure_of([] { readMapFromFile("m"); }), HasSubstr("does not hold a map"));
}

TEST_F(Storage, EveryByteSurvivesSqliteAndIsStoredAsUtf8) {
  Database database("db");
  const auto bytes = every_byte() + "\xC3\xA9 plain text again";
  runDbCommand(database, "CREATE TABLE t(a, b, c, d)");
  runDbCommand(database, "INSERT INTO t VALUES(?, ?, ?, -5)", {bytes, std::string_view(), std::nullopt});
  EXPECT_THAT(runDbQuery(database, "SELECT * FROM t"), ElementsAre(Row{bytes, "", std::nullopt, "-5"}));
  EXPECT_THAT(runDbQuery(database, "SELECT hex(?)", {"\xE9"}), ElementsAre(Row{"C3A9"}));
}

TEST_F(Storage, FailingStatementsAreReportedAndThrown) {
  Database database("db");
  const auto failure = failure_of([&] { runDbQuery(database, "SELEKT"); });
  EXPECT_THAT(failure, HasSubstr("syntax error"));
  EXPECT_EQ(console(), "db exception: " + failure + "\n  for query: SELEKT\n");

  EXPECT_EQ(failure_of([&] { runDbQuery(database, "SELECT 1.5"); }), R"(InternalError "Unexpected database contents")");
  runDbCommand(database, "SELECT 1.5");
  EXPECT_EQ(console(), "");
}

TEST_F(Storage, AWriteWaitsForAReaderInAnotherConnection) {
  Database writer("db");
  runDbCommand(writer, "CREATE TABLE t(a)");
  Database reader("db");
  runDbCommand(reader, "BEGIN");
  runDbCommand(reader, "SELECT * FROM t");
  auto write = std::async(std::launch::async, [&] { runDbCommand(writer, "INSERT INTO t VALUES(1)"); });
  ASSERT_TRUE(eventually([] { return platform::file_exists("db-journal"); }));
  runDbCommand(reader, "COMMIT");
  write.get();
  EXPECT_THAT(query("db", "SELECT * FROM t"), ElementsAre("1"));
}

DatabaseAction command(std::string sql) {
  return [sql = std::move(sql)](Database& database) { runDbCommand(database, sql); };
}

TEST_F(Storage, ABadActionCostsOnlyItselfEvenWhenItEndsTheBatch) {
  query("db", "CREATE TABLE t(a NOT NULL)");
  std::latch running(1);
  std::latch all_queued(1);
  DatabaseRunner runner([] { return Database("db"); });
  runner.post([&](Database&) { running.count_down(), all_queued.wait(); });
  running.wait();
  for (const auto* sql : {"INSERT INTO t VALUES(1)", "INSERT INTO t VALUES(NULL)", "INSERT INTO t VALUES(2)",
                          "INSERT OR ROLLBACK INTO t VALUES(NULL)", "INSERT INTO t VALUES(3)"}) {
    runner.post(command(sql));
  }
  all_queued.count_down();
  runner.finish();
  EXPECT_THAT(query("db", "SELECT a FROM t"), ElementsAre("1", "2", "3"));
  EXPECT_THAT(console(), HasSubstr("db action failed: "));
  EXPECT_THAT(failure_of([&] { runner.post(command("SELECT 1")); }), HasSubstr("closed"));
}

TEST_F(Storage, WritesAreKeptInOrderWhileTheDiskIsFullAndNobodyReadsPastThem) {
  query("db", "CREATE TABLE t(a)");
  std::atomic<bool> full = true;
  DatabaseRunner runner([] { return Database("db"); }, {}, 1h);
  const auto large_write = [&](Database& database) {
    runDbCommand(database, full ? "PRAGMA max_page_count = 1" : "PRAGMA max_page_count = 1000");
    runDbCommand(database, "INSERT INTO t VALUES(zeroblob(50000))");
  };
  runner.post(large_write);
  runner.post(command("INSERT INTO t VALUES('x')"));
  EXPECT_THAT(failure_of([&] { runner.ask(command("SELECT 1")); }), HasSubstr("disk is full"));
  full = false;
  runner.ask([](Database& database) {
    EXPECT_THAT(runDbQuery(database, "SELECT length(a) FROM t"), ElementsAre(Row{"50000"}, Row{"1"}));
  });
}

TEST_F(Storage, RowsOutwaitALockedLogButShutdownDoesNot) {
  Databases databases(10ms);
  auto other_program = openDatabase(DirectoryKind::sqlite3_log, "log");
  runDbCommand(other_program, "CREATE TABLE t(a)");
  runDbCommand(other_program, "BEGIN EXCLUSIVE");
  databases.run_on_log_db("log", command("INSERT INTO t SELECT count(*) FROM pageloads"));
  EXPECT_THAT(await_console("for query: BEGIN"), StartsWith("opening log db: log\ndb exception: "));
  runDbCommand(other_program, "COMMIT");
  EXPECT_TRUE(eventually([] { return query("home/logs/raw/log", "SELECT a FROM t").size() == 1; }));

  runDbCommand(other_program, "BEGIN EXCLUSIVE");
  // Waiting once for each would outlast the test's time limit.
  for (int i = 0; i < 50'000; ++i) databases.run_on_log_db("log", command("INSERT INTO t VALUES(2)"));
  databases.finish();
  EXPECT_THAT(console(), HasSubstr("gave up 50000 writes"));
}

TEST_F(Storage, AtAStopTheLastTryOfKeptWritesWaitsAWholeLockWait) {
  constexpr auto lock_wait = 300ms;
  Databases databases(lock_wait);
  auto other_program = openDatabase(DirectoryKind::state, "s");
  runDbCommand(other_program, "CREATE TABLE t(a)");
  runDbCommand(other_program, "BEGIN EXCLUSIVE");
  databases.state_db("s", {}).post(command("INSERT INTO t VALUES(1)"));
  const auto stop = std::chrono::steady_clock::now();
  databases.finish();
  EXPECT_GE(std::chrono::steady_clock::now() - stop, lock_wait);
  EXPECT_THAT(console(), HasSubstr("gave up 1 writes"));
}

TEST_F(Storage, ALockThatOutlastedAWholeWaitIsNotWaitedForAgainUntilATryGetsThrough) {
  query("db", "CREATE TABLE t(a)");
  DatabaseRunner runner([] { return Database("db"); }, {}, 2s);
  std::latch locked(1);
  std::promise<void> asking;
  std::promise<void> answered;
  // A second wait for the lock would last until the other program lets go, a generous while after it is asked.
  auto other_program =
      std::async(std::launch::async, [&, asking = asking.get_future(), answered = answered.get_future()] {
        Database holder("db");
        runDbCommand(holder, "BEGIN EXCLUSIVE");
        locked.count_down();
        asking.wait();
        answered.wait_for(1s);
        runDbCommand(holder, "COMMIT");
      });
  locked.wait();
  runner.post(command("INSERT INTO t VALUES(1)"));
  for (int ask = 0; ask < 2; ++ask) {
    if (ask == 1) asking.set_value();
    EXPECT_THAT(failure_of([&] { runner.ask(command("SELECT * FROM t")); }), HasSubstr("database is locked")) << ask;
  }
  answered.set_value();
  other_program.get();
  runner.ask([](Database& database) { EXPECT_THAT(runDbQuery(database, "SELECT a FROM t"), ElementsAre(Row{"1"})); });
}

TEST_F(Storage, WhileALockIsKnownTheWritesAreNotTriedAgainForWhoeverWantsThemMade) {
  query("db", "CREATE TABLE t(a)");
  DatabaseRunner runner([] { return Database("db"); }, {}, 300ms);
  Database other_program("db");
  runDbCommand(other_program, "BEGIN EXCLUSIVE");
  EXPECT_THAT(failure_of([&] { runner.ask(command("SELECT * FROM t")); }), HasSubstr("database is locked"));
  // The runner is busy meanwhile, as it is with its own tries of the writes that it keeps.
  std::latch running(1);
  std::promise<void> answered;
  auto busy = std::async(std::launch::async, [&, answered = answered.get_future()] {
    bool in_time = false;
    runner.ask([&](Database&) { running.count_down(), in_time = answered.wait_for(20s) == std::future_status::ready; });
    return in_time;
  });
  running.wait();
  runner.post(command("INSERT INTO t VALUES(1)"));
  EXPECT_FALSE(runner.makePosted());
  answered.set_value();
  EXPECT_TRUE(busy.get());
  runDbCommand(other_program, "COMMIT");
  runner.ask([](Database& database) { EXPECT_THAT(runDbQuery(database, "SELECT a FROM t"), ElementsAre(Row{"1"})); });
}

TEST_F(Storage, AFileOpenedAnewWaitsForALockNoLongerThanTheTryThatOpensIt) {
  DatabaseRunner runner([] { return Database("db"); }, {}, 1s);
  runner.ask(command("CREATE TABLE t(a)"));
  platform::remove_file("db");
  query("db", "CREATE TABLE t(a)");
  // Held until the write has been tried, or for less than the default wait of a new handle: so a try that waits that
  // long gets through.
  std::latch locked(1);
  std::promise<void> tried;
  auto other_program = std::async(std::launch::async, [&, tried = tried.get_future()] {
    Database holder("db");
    runDbCommand(holder, "BEGIN EXCLUSIVE");
    locked.count_down();
    tried.wait_for(2s);
    runDbCommand(holder, "COMMIT");
  });
  locked.wait();
  runner.post(command("INSERT INTO t VALUES(1)"));
  EXPECT_FALSE(runner.makePosted());
  tried.set_value();
  other_program.get();
  runner.ask([](Database& database) { EXPECT_THAT(runDbQuery(database, "SELECT a FROM t"), ElementsAre(Row{"1"})); });
}

TEST_F(Storage, AWriteThatMeetsAMoveOfItsFileIsMadeInTheFileOpenedAnewUnderItsNameEvenAtAStop) {
  // The file can go before the write begins, when SQLite refuses to write lest its journal be nameless, or with its
  // folder while the write is under way, when the journal cannot be removed under its name.
  for (const bool folder_while_writing : {false, true}) {
    DatabaseRunner runner([] {
      auto log = openDatabase(DirectoryKind::sqlite3_log, "log");
      runDbCommand(log, "CREATE TABLE IF NOT EXISTS t(a)");
      return log;
    });
    std::latch running(1);
    std::latch stopped(1);
    runner.post([&](Database&) { running.count_down(), stopped.wait(); });
    running.wait();
    bool moved = false;
    runner.post([&](Database& log) {
      const bool first_try = !std::exchange(moved, true);
      if (first_try && !folder_while_writing) platform::rename_file("home/logs/raw/log", "home/logs/raw/moved");
      runDbCommand(log, "INSERT INTO t VALUES(1)");
      if (first_try && folder_while_writing) platform::rename_file("home/logs/raw", "home/logs/moved");
    });
    runner.close();  // So the write gets one try, alone.
    stopped.count_down();
    runner.finish();
    EXPECT_TRUE(moved);
    EXPECT_THAT(query("home/logs/raw/log", "SELECT a FROM t"), ElementsAre("1")) << folder_while_writing;
    EXPECT_THAT(console(), Not(HasSubstr("db action"))) << folder_while_writing;
    std::filesystem::remove_all("home/logs");
  }
}

TEST_F(Storage, AFileMovedWithNothingLeftToWriteIsOpenedAnewAtTheStopOnlyToBeRestored) {
  {
    DatabaseRunner runner([] {
      auto log = openDatabase(DirectoryKind::sqlite3_log, "log");
      runDbCommand(log, "CREATE TABLE IF NOT EXISTS t(a)");
      return log;
    });
    runner.ask([](Database&) {});
    platform::rename_file("home/logs/raw", "home/logs/moved");
  }
  EXPECT_FALSE(std::filesystem::exists("home/logs/raw/log"));
  EXPECT_TRUE(std::filesystem::exists("home/logs/moved/log"));
  std::filesystem::remove_all("home/logs");
}

TEST_F(Storage, ALogIsClosedOnlyOnceEveryClaimOnItOrAnEarlierAscensionIsDropped) {
  Databases databases;
  auto first = databases.claim_logs("Hero", 2);
  auto second = databases.claim_logs("Hero", 2);
  first = nullptr;
  for (const int ascension : {2, 3}) EXPECT_FALSE(databases.close_log_db("Hero", ascension)) << ascension;
  EXPECT_TRUE(databases.close_log_db("Hero", 1));
  EXPECT_TRUE(databases.close_log_db("Other", 2));
  second = nullptr;
  EXPECT_TRUE(databases.close_log_db("Hero", 2));
}

TEST_F(Storage, ADatabaseThatCannotBeOpenedIsTriedAgain) {
  Databases databases;
  platform::write_file("home", "in the way");
  EXPECT_THAT(failure_of([&] { databases.state_db("s", {}).post(command("CREATE TABLE t(a)")); }), HasSubstr("home"));
  platform::remove_file("home");
  databases.state_db("s", {}).post(command("CREATE TABLE t(a)"));
  databases.state_db("s", {}).post(command("INSERT INTO t VALUES(1)"));
  databases.finish();
  EXPECT_EQ(console(), "opening state db: s\nopening state db: s\n");
  EXPECT_THAT(query("home/state/s", "SELECT a FROM t"), ElementsAre("1"));
}

}  // namespace
}  // namespace wayhouse::storage
