/*
 * Checks that old logs are turned into .bz2 files without losing data when a pass is interrupted,
 * a log changes or another user has it open. Each test puts logs into the raw directory, runs
 * LogCompressor::compress_old_logs and compares the console and the files left behind. The
 * callback given to LogCompressor runs between chunks. Tests use it to count the steps, to stop
 * the pass or to change a log at a chosen moment.
 */
#include "reports/compression.h"

#include <atomic>
#include <random>
#include <thread>

#include "base/strings.h"
#include "platform/files.h"
#include "reports/logs_page.h"
#include "storage/pageloads.h"
#include "support/sandbox.h"

namespace wayhouse::reports {
namespace {

class Compression : public Sandbox {
 protected:
  static std::string path(int ascension, const std::string& character = "Hero") {
    return getFilePath(storage::DirectoryKind::sqlite3_log, storage::logFileName(character, ascension));
  }

  /// 100,000 bytes that do not compress: 7 chunks to write and 4 to read back.
  static std::string noise() {
    // The generator starts from its default seed, so every call returns the same bytes and results
    // can be compared with a fresh noise().
    std::mt19937 random;
    std::string bytes(100'000, '\0');
    std::ranges::generate(bytes, std::ref(random));
    return bytes;
  }
  static constexpr int pauses_for_noise = 11;

  // The separate bzip2 program does the unpacking, so the copies must be valid for other tools
  // too. The file unpacked stays behind for query to open.
  static std::string bunzip2(const std::string& file) {
    EXPECT_EQ(std::system(fmt::format("bzip2 -dc {} >unpacked", file).c_str()), 0);
    return platform::read_file("unpacked");
  }

  storage::Databases databases;
};

TEST_F(Compression, EarlierLogsOfThisCharacterAreReplacedByCheckedCopies) {
  platform::write_file(path(2), noise());
  for (const auto& file : {path(3), path(3) + ".bz2", path(10), path(11), path(1, "Other")})
    platform::write_file(file, "a log");
  platform::write_file(path(4), "");  // What a stop that gave up the log's first row leaves: no log to keep.
  int pauses = 0;
  LogCompressor(databases, [&] {
    ++pauses;
    return true;
  }).compress_old_logs("Hero", 11);

  const auto done = [](const std::string& log) {
    return fmt::format("compressing {0}\ncompressed {0}\ncompression ok, removing file {0}\n", log);
  };
  // Logs are taken by number, 2 before 10, although the file names sort the other way round. The
  // empty log 4 is passed over without a message.
  EXPECT_EQ(console(), done(path(2)) + "Error: \"" + path(3) + ".bz2\" already exists.\n" + done(path(10)));
  // The noise takes 11 pauses and the short log 10 takes two, one to write and one to read back.
  // The refused log 3 costs none.
  EXPECT_EQ(pauses, pauses_for_noise + 2);
  EXPECT_TRUE(bunzip2(path(2) + ".bz2") == noise());
  EXPECT_EQ(bunzip2(path(10) + ".bz2"), "a log");
  EXPECT_THAT(files_in("home/logs/raw"),
              ElementsAre(EndsWith("10.ascension-log.sqlite3.bz2"), EndsWith("11.ascension-log.sqlite3"),
                          EndsWith("2.ascension-log.sqlite3.bz2"), StartsWith("Hero-3"), StartsWith("Hero-3"),
                          "Hero-4.ascension-log.sqlite3", "Other-1.ascension-log.sqlite3"));
}

TEST_F(Compression, AnInterruptedPassLosesNothingAndBlocksNoLaterOne) {
  platform::write_file(path(1), noise());
  for (int step = 1; step <= pauses_for_noise; ++step) {
    // The callback returns false on call number step, so the rounds stop the pass once at each of
    // its 11 pauses, the last ones while the copy is being read back.
    LogCompressor(databases, [left = step]() mutable { return --left != 0; }).compress_old_logs("Hero", 2);
    EXPECT_THAT(console(), EndsWith("\ncompression will go on after the next login\n")) << step;
    EXPECT_TRUE(platform::read_file(path(1)) == noise());
    EXPECT_THAT(files_in("home/logs/raw"), SizeIs(1));
  }
  platform::write_file(path(1) + ".bz2.tmp", "left by a real power cut");
  LogCompressor(databases, [] { return true; }).compress_old_logs("Hero", 2);
  EXPECT_THAT(files_in("home/logs/raw"), ElementsAre("Hero-1.ascension-log.sqlite3.bz2"));
}

TEST_F(Compression, ALogThatDiffersFromItsCopyStays) {
  // The first text has the length of a log and the second is longer, so neither a check of the
  // size nor one of the first bytes would catch both.
  for (const auto* changed : {"a lot", "a log grown"}) {
    platform::write_file(path(1), "a log");
    LogCompressor(databases, [&] {
      platform::write_file(path(1), changed);
      return true;
    }).compress_old_logs("Hero", 2);
    EXPECT_THAT(console(), EndsWith("Error: compressed file is different from the original.\n"));
    EXPECT_THAT(files_in("home/logs/raw"), ElementsAre("Hero-1.ascension-log.sqlite3"));
  }
}

TEST_F(Compression, ALogIsLeftAloneWhileRowsWaitForIt) {
  LogCompressor compressor(databases, [] { return true; });
  storage::Database other_program(path(1));
  // BEGIN alone takes no lock in SQLite; the SELECT does, and it is held until COMMIT. That keeps
  // the new table below from being written, so its rows are still waiting when the first pass
  // runs.
  for (const auto sql : {storage::create_pageloads_sql, "BEGIN"sv, "SELECT * FROM pageloads"sv})
    runDbCommand(other_program, sql);
  databases.run_on_log_db(storage::logFileName("Hero", 1),
                          [](auto& log) { runDbCommand(log, "CREATE TABLE late AS SELECT 1"); });
  compressor.compress_old_logs("Hero", 2);
  EXPECT_THAT(console(), EndsWith("is in use; it will be compressed after a later login.\n"));

  runDbCommand(other_program, "COMMIT");
  ASSERT_TRUE(eventually([&] { return compressor.compress_old_logs("Hero", 2), !platform::file_exists(path(1)); }));
  bunzip2(path(1) + ".bz2");
  EXPECT_THAT(query("unpacked", "SELECT * FROM late"), ElementsAre("1"));
}

TEST_F(Compression, ALogIsLeftAloneWhileARowMayStillComeForIt) {
  for (const int ascension : {1, 2, 3}) platform::write_file(path(ascension), "a log");
  // A claim covers its own ascension and the later ones, so logs 2 and 3 must wait while log 1 can
  // go. The claim for another character has no effect here.
  auto page_of_ascension_2 = databases.claim_logs("Hero", 2);
  const auto page_of_another = databases.claim_logs("Other", 1);
  LogCompressor compressor(databases, [] { return true; });
  compressor.compress_old_logs("Hero", 4);
  EXPECT_THAT(console(), AllOf(HasSubstr("removing file " + path(1) + "\n"), HasSubstr(path(2) + " is in use;"),
                               HasSubstr(path(3) + " is in use;")));

  page_of_ascension_2 = nullptr;
  compressor.compress_old_logs("Hero", 4);
  EXPECT_THAT(files_in("home/logs/raw"),
              ElementsAre(EndsWith("1.ascension-log.sqlite3.bz2"), EndsWith("2.ascension-log.sqlite3.bz2"),
                          EndsWith("3.ascension-log.sqlite3.bz2")));
}

TEST_F(Compression, TwoProxiesNeverWorkOnOneLogTogether) {
  platform::write_file(path(1), noise());
  const auto pass = [&] { LogCompressor(databases, [] { return true; }).compress_old_logs("Hero", 2); };
  // Both passes are started before the loop waits for the first. The futures are shared because an
  // initializer list copies its elements, and a plain std::future cannot be copied.
  for (const auto& done : {std::async(std::launch::async, pass).share(), std::async(std::launch::async, pass).share()})
    done.get();
  // Three lines are the report of a single pass over one log, so the other pass must have printed
  // nothing.
  EXPECT_THAT(base::split(console(), '\n'), SizeIs(3));
}

TEST_F(Compression, AReportOfALogThatIsBeingCompressedSucceedsAndLeavesNoPlainCopyBehind) {
  // The report can open the log at any moment of the pass, the removal of the log included.
  for (int round = 0; round < 300; ++round) {
    {
      storage::Database log(path(1));
      storage::runDbCommand(log, storage::create_pageloads_sql);
    }
    std::atomic<bool> compressed = false;
    const std::jthread pass([&] {
      LogCompressor(databases, [] { return true; }).compress_old_logs("Hero", 2);
      compressed = true;
    });
    while (!compressed) ASSERT_EQ(failure_of([] { make_logs_page("Hero-1", "pwd"); }), "(no failure)") << round;
    ASSERT_THAT(files_in("home/logs/raw"), ElementsAre("Hero-1.ascension-log.sqlite3.bz2")) << round;
    // The next round creates the plain log again, and an existing .bz2 would make the pass refuse
    // it.
    platform::remove_file(path(1) + ".bz2");
  }
}

TEST_F(Compression, ALogLeftHalfWrittenByACrashIsMendedFirst) {
  storage::Database crashing("live");
  // With a cache of one page, the large insert forces changed pages into the database file before
  // any commit. Copying the file and its journal at that point gives what a crash would leave: a
  // torn database that the journal can roll back.
  for (const auto* sql : {"CREATE TABLE t AS SELECT 'kept' AS a", "PRAGMA cache_size = 1", "BEGIN",
                          "UPDATE t SET a = 'torn'", "INSERT INTO t VALUES(zeroblob(500000))"}) {
    runDbCommand(crashing, sql);
  }
  std::filesystem::copy("live", path(1));
  std::filesystem::copy("live-journal", path(1) + "-journal");
  LogCompressor(databases, [] { return true; }).compress_old_logs("Hero", 2);
  // The roll-back must also cut off the 500,000 bytes that were added, not just restore the old
  // value.
  EXPECT_LT(bunzip2(path(1) + ".bz2").size(), 10'000);
  EXPECT_THAT(query("unpacked", "SELECT a FROM t"), ElementsAre("kept"));
}

TEST_F(Compression, AJournalThatHoldsNothingYetIsClearedUnlessItsWriterLives) {
  storage::Database writer(path(1));
  // This small change still fits in the cache, so the database file is untouched. Log 1 has a
  // living writer that holds a lock, while its copy, log 2, has the same journal but no writer,
  // which is the one difference the compressor can go by.
  for (const auto* sql : {"CREATE TABLE t AS SELECT 'kept' AS a", "BEGIN", "UPDATE t SET a = 'written'"})
    runDbCommand(writer, sql);
  // Another process makes the copies, since closing the file here would drop the writer's lock.
  ASSERT_EQ(std::system(fmt::format("cp {0} {1} && cp {0}-journal {1}-journal", path(1), path(2)).c_str()), 0);
  LogCompressor(databases, [] { return true; }).compress_old_logs("Hero", 3);
  EXPECT_THAT(console(), HasSubstr(path(1) + " is in use; it will be compressed after a later login.\n"));
  EXPECT_THAT(files_in("home/logs/raw"),
              ElementsAre(EndsWith("1.ascension-log.sqlite3"), EndsWith("1.ascension-log.sqlite3-journal"),
                          "Hero-2.ascension-log.sqlite3.bz2"));
  runDbCommand(writer, "COMMIT");
  bunzip2(path(2) + ".bz2");
  EXPECT_THAT(query("unpacked", "SELECT a FROM t"), ElementsAre("kept"));
}

}  // namespace
}  // namespace wayhouse::reports
