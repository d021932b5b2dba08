#include <fmt/ranges.h>

#include "base/strings.h"
#include "platform/files.h"
#include "reports/descriptions.h"
#include "reports/logs_page.h"
#include "storage/databases.h"
#include "storage/pageloads.h"
#include "support/sandbox.h"

namespace wayhouse::reports {
namespace {

const std::string log_path = "home/logs/raw/Hero-1.ascension-log.sqlite3";

std::string fight(const std::string& monster) { return ">You're fighting <span id='monname'>" + monster + "</span><"; }

std::string title(const std::string& text) {
  return R"(<tr><td style="color: white;" align=center bgcolor=blue><b>)" + text + "</b></td></tr>";
}

std::string results(const std::string& heading) {
  return title("Adventure Results:") +
         R"(<tr><td style="padding: 5px; border: 1px solid blue;"><center><table><tr><td><center><b>)" + heading +
         "</b>";
}

/// `first_members` come first, so they override the others. Every turn gains two muscle and loses one moxie.
std::string status(int turns, int day, const std::string& container, const std::string& zone,
                   const std::string& first_members = "") {
  return fmt::format(
      R"({{"status":{{{}"turnsthisrun":"{}","daysthisrun":{},"rawmuscle":{},"rawmysticality":null,"rawmoxie":{},)"
      R"("lastadv":{{"name":"{}","container":"{}"}}}}}})",
      first_members, turns, day, 2 * turns, -turns, zone, container);
}

void insert(storage::Database& log, const std::string& before, const std::optional<std::string>& after,
            const std::string& path, const std::optional<std::string>& page) {
  runDbCommand(log, storage::insert_pageload_sql,
               {"", before, after, "", "", "", "/asked", std::nullopt, "http://game" + path, page});
}

class Report : public Sandbox {
 protected:
  Report() { runDbCommand(log, storage::create_pageloads_sql); }

  void play(int turns_spent, const std::string& path, const std::string& page) {
    insert(log, status(turns, day, "-", "-"), status(turns + turns_spent, day, container, zone), path, page);
    turns += turns_spent;
  }

  static std::string body() {
    const auto report = make_logs_page("Hero-1", "");
    return report.substr(report.find("<body>\n") + 7);
  }

  storage::Database log = openDatabase(storage::DirectoryKind::sqlite3_log, "Hero-1.ascension-log.sqlite3");
  int turns = 0;
  int day = 1;
  std::string container = "town";
  std::string zone = "Cellar";
};

TEST_F(Report, SeveralDaysFromThePlainAndTheCompressedLog) {
  play(0, "/fight.php", fight("a rat"));
  play(1, "/fight.php?round=2", "it is dead");
  play(3, "/rest.php", results("A Nap"));
  zone = "<b>Caf\xE9 &amp; Bar";
  play(0, "/shop.php", title("Shop"));
  container = "forest";
  zone = "Wood";
  play(1, "/choice.php", "");
  day = 2;
  play(0, "/adventure.php", "");
  play(1, "/fight.php", "");
  day = 3;
  play(1, "/craft.php", "");
  play(1, "/choice.php", title("A Fork"));

  const std::string expected = R"(<div id="d1" class="d">
<span class="turnrange inside">[1-5]</span> Day 1 (+10 mus, +0 mys, -5 mox) <a href="#" onclick="return toggle(this, dd1);" class="expander">[+]</a><br>
  <div id="dd1" class="details">
<div id="c1" class="c">
<span class="turnrange inside">[1-4]</span> town (+8 mus, +0 mys, -4 mox) <a href="#" onclick="return toggle(this, cd1);" class="expander">[+]</a><br>
  <div id="cd1" class="details">
<div id="z1" class="z">
<span class="turnrange inside">[1-4]</span> Cellar (+8 mus, +0 mys, -4 mox) <a href="#" onclick="return toggle(this, zd1);" class="expander">[+]</a><br>
  <div id="zd1" class="details">
<span class="turnrange inside pageload">(1)</span> a rat<br>
<span class="turnrange inside pageload">(2-4)</span> A Nap<br>
  </div>
</div>
<div id="z2" class="z">
<span class="turnrange inside">[#]</span> &lt;b&gt;Caf)"
                               "\xE9"
                               R"( &amp; Bar (+0 mus, +0 mys, +0 mox)<br>
</div>
  </div>
</div>
<span class="turnrange inside pageload">(5)</span> ??? /choice.php ???<br>
  </div>
</div>

<span class="turnrange inside pageload">(6)</span> ??? /fight.php <- /adventure.php ???<br>

<div id="z5" class="z">
<span class="turnrange inside">[7-8]</span> Wood (+4 mus, +0 mys, -2 mox) <a href="#" onclick="return toggle(this, zd5);" class="expander">[+]</a><br>
  <div id="zd5" class="details">
<span class="turnrange inside pageload">(7)</span> ??? ? <- /craft.php ???<br>
<span class="turnrange inside pageload">(8)</span> A Fork<br>
  </div>
</div>

</body>
</html>)";
  const std::string parsing = "\n  parsing log\ntemp-logparse-file.sqlite3 length rsgood: 9\nlog parsing done!\n";
  EXPECT_EQ(body(), expected);
  EXPECT_EQ(console(), "processing " + log_path + parsing);
  EXPECT_THAT(platform::read_file("parsed-log-Hero-1.html"), AllOf(StartsWith("<html>\n<head>\n"), EndsWith(expected)));

  platform::write_file(log_path + ".bz2", "BZh9 cut off");
  EXPECT_EQ(body(), expected);
  console();
  // Two streams in a row, as parallel compressors write them.
  ASSERT_EQ(
      std::system(
          fmt::format("(head -c 5000 {0} | bzip2; tail -c +5001 {0} | bzip2) >{0}.bz2 && rm {0}", log_path).c_str()),
      0);
  EXPECT_EQ(body(), expected);
  EXPECT_EQ(console(), "processing compressed " + log_path + ".bz2" + parsing);
}

TEST_F(Report, RowsAreLeftOutOrRejected) {
  const auto with = [](const std::string& members, int turns) { return status(turns, 1, "c", "z", members); };
  insert(log, with(R"("freedralph":1.4,)", 0), with("", 1), "/a", "");
  insert(log, with("", 0), with(R"("lastadv":[],)", 1), "/a", "");
  insert(log, with("", 0), with("", 1), "/a b", "");
  insert(log, with(R"("daysthisrun":true,"rollover":"977","turnsthisrun":41.5,)", 0), with("", 43), "/fight.php",
         fight("x"));
  EXPECT_THAT(body(), StartsWith(R"(<span class="turnrange inside pageload">(43)</span> x<br>)"));
  EXPECT_THAT(console(),
              MatchesRegex(".*log\nError parsing row: \"2\": InternalError \"Error parsing API object lastadv\"\n"
                           R"(  contents: \["2","/asked","http://game/a","\{\\"status.*)"
                           "\nError parsing row: \"3\": .*rsgood: 1\n.*"));
}

TEST_F(Report, ALogThatCannotBeReportedGivesAClearError) {
  const auto at = [](int turns) { return status(turns, 1, "c", "z"); };
  const auto failure_with = [&](const std::string& before, const std::optional<std::string>& after,
                                const std::optional<std::string>& page) {
    runDbCommand(log, "DELETE FROM pageloads");
    insert(log, before, after, "/fight.php", page);
    return failure_of(body);
  };
  EXPECT_THAT(failure_with(at(0), std::nullopt, ""), HasSubstr("unexpected shape"));
  EXPECT_THAT(failure_with("<html>", at(1), ""), HasSubstr("not a JSON object"));
  EXPECT_THAT(failure_with(at(0), at(1), std::nullopt), HasSubstr("page text"));
  EXPECT_THAT(failure_with(at(5), at(1), ""), HasSubstr("format_number_range"));

  const std::vector<std::tuple<std::string, std::string, std::string>> files{
      {"", std::string(5000, 'x'), "not a database"}, {".bz2", "", "cut short"}, {".bz2", "nonsense", "not valid"}};
  for (const auto& [extension, contents, message] : files) {
    const auto path = "home/logs/raw/Bad-1.ascension-log.sqlite3" + extension;
    platform::write_file(path, contents);
    EXPECT_THAT(failure_of([] { make_logs_page("Bad-1", ""); }), HasSubstr(message));
    EXPECT_EQ(platform::read_file(path), contents);
    platform::remove_file(path);
  }
  for (const auto& which : {"../raw/Hero-1"s, "a\\b"s, "ab:c"s, "Hero-1\0"s, ".."s}) {
    EXPECT_THAT(failure_of([&] { make_logs_page(which, ""); }), HasSubstr("not the name of a log"));
  }
  EXPECT_THAT(files_in("home/logs/raw"), SizeIs(1));
  EXPECT_THAT(files_in("."), ElementsAre("home"));
}

TEST_F(Report, AReportThatFindsNoRoomLeavesNoUnfinishedFileBehind) {
  zone = std::string(20'000, '<');  // Escaped, it makes the report larger than the log.
  play(0, "/shop.php", "");
  zone = "Cellar";
  play(0, "/shop.php", "");
  {
    const NearlyFullDisk disk(10'000);
    EXPECT_THAT(failure_of(body), AllOf(StartsWith("temp-logparse"), EndsWith("too large")));
    EXPECT_THAT(files_in("."), ElementsAre("home"));
  }
  {
    const NearlyFullDisk disk(60'000);
    EXPECT_THAT(failure_of(body), AllOf(StartsWith("parsed-log"), EndsWith("too large")));
    EXPECT_THAT(files_in("."), ElementsAre("home", "temp-logparse-file.sqlite3"));
  }
  EXPECT_THAT(query("temp-logparse-file.sqlite3", "SELECT count(*) FROM pageloads"), ElementsAre("2"));
}

TEST_F(Report, ALogIsCopiedWholeWhileItIsBeingWritten) {
  storage::Databases databases;
  int rows = 0;
  for (int round = 0; round < 10; ++round) {
    for (const int last = rows + 30; rows < last; ++rows) {
      databases.run_on_log_db("Hero-1.ascension-log.sqlite3", [rows](auto& database) {
        insert(database, status(rows, 1, "c", "z"), status(rows + 1, 1, "c", "z"), "/fight.php",
               std::string(100'000, 'x'));
      });
    }
    body();
    ASSERT_THAT(query("temp-logparse-file.sqlite3", "PRAGMA integrity_check"), ElementsAre("ok"));
  }
  databases.finish();
  EXPECT_THAT(query(log_path, "SELECT count(*) FROM pageloads"), ElementsAre("300"));
}

TEST_F(Report, RowsInAWriteAheadLogAreNotMissed) {
  runDbCommand(log, "PRAGMA journal_mode = WAL");
  play(1, "/fight.php", fight("a rat"));
  EXPECT_THAT(body(), HasSubstr("a rat"));

  // Another program reads the log as it was, and so keeps what has been added since out of its file.
  storage::Database other_program(log_path);
  for (const auto* sql : {"BEGIN", "SELECT count(*) FROM pageloads"}) runDbCommand(other_program, sql);
  play(1, "/fight.php", fight("a bat"));
  EXPECT_THAT(body(), AllOf(HasSubstr("a rat"), HasSubstr("a bat")));
}

TEST_F(Report, AnotherProgramsTransactionHoldsUpOnlyAReportThatCannotReadTheLog) {
  play(1, "/fight.php", fight("a rat"));
  struct Case {
    std::string journal_mode;
    std::vector<std::string> transaction;
    bool reported;
  };
  const std::vector<Case> cases{
      {"DELETE", {"BEGIN", "SELECT count(*) FROM pageloads"}, true},
      {"DELETE", {"BEGIN IMMEDIATE"}, true},
      {"DELETE", {"BEGIN EXCLUSIVE"}, false},
      {"WAL", {"BEGIN", "SELECT count(*) FROM pageloads"}, true},
      {"WAL", {"BEGIN EXCLUSIVE"}, true},
  };
  for (const auto& [journal_mode, transaction, reported] : cases) {
    SCOPED_TRACE(fmt::format("{} {}", journal_mode, fmt::join(transaction, "; ")));
    runDbCommand(log, "PRAGMA journal_mode = " + journal_mode);
    storage::Database other_program(log_path);
    for (const auto& sql : transaction) runDbCommand(other_program, sql);
    if (reported) {
      EXPECT_THAT(body(), HasSubstr("a rat"));
    } else {
      EXPECT_THAT(failure_of(body), HasSubstr(log_path + " is in use by another program"));
    }
    runDbCommand(other_program, "COMMIT");
  }
}

TEST_F(Report, AWriteAheadLogLeftBesideTheScratchCopyIsNotTakenIntoIt) {
  // What a report of a write-ahead log leaves behind when the program is killed while it parses.
  {
    storage::Database killed("temp-logparse-file.sqlite3");
    runDbCommand(killed, "PRAGMA journal_mode = WAL");
    runDbCommand(killed, storage::create_pageloads_sql);
    insert(killed, status(0, 1, "c", "z"), status(1, 1, "c", "z"), "/fight.php", fight("a ghost"));
    std::filesystem::copy_file("temp-logparse-file.sqlite3-wal", "left-wal");
  }
  std::filesystem::rename("left-wal", "temp-logparse-file.sqlite3-wal");
  play(1, "/fight.php", fight("a rat"));
  EXPECT_THAT(body(), AllOf(HasSubstr("a rat"), Not(HasSubstr("a ghost"))));
}

TEST_F(Report, TheListIsSortedAndEscaped) {
  for (const auto* name : {"Hero-10.ascension-log.sqlite3.bz2", "Hero-002.ascension-log.sqlite3",
                           "Hero-1.ascension-log.sqlite3-journal", "Hero-3.ascension-log.sqlite3.bz2.tmp",
                           "ann lee-12-5.ascension-log.sqlite3", "<\"&#+>-1.ascension-log.sqlite3"}) {
    platform::write_file("home/logs/raw/"s + name, "a log");
  }
  EXPECT_EQ(
      make_logs_page(std::nullopt, "p"),
      R"(<html><body>Click on a log to parse it. Parsing a log takes several minutes, and the format and features are still being developed.<table>
<tr><td>&lt;"&amp;#+&gt;</td><td><a href="custom-logs?which=%3C%22%26%23%2B%3E-1&pwd=p">1</a></td></tr>
<tr><td>Hero</td><td><small><a href="custom-logs?which=Hero-10&pwd=p">10</a></small>, <a href="custom-logs?which=Hero-2&pwd=p">2</a>, <a href="custom-logs?which=Hero-1&pwd=p">1</a></td></tr>
<tr><td>ann lee-12</td><td><a href="custom-logs?which=ann lee-12-5&pwd=p">5</a></td></tr>
</table></body></html>)");
}

using LogList = Sandbox;

TEST_F(LogList, ALogIsListedOnceItHoldsItsFirstRowAndItsReportNeverFailsForWantOfOne) {
  const auto listed = [](const std::string& stem) {
    return base::contains(make_logs_page(std::nullopt, ""), "which=" + stem + "&");
  };
  const auto first_row = [](storage::Database& log) {
    insert(log, status(0, 1, "c", "z"), status(1, 1, "c", "z"), "/fight.php", fight("a rat"));
  };
  const auto none_yet = HasSubstr("<body>\nThis log has no page loads yet.\n</body>");
  {
    // A stop gives up the first row of a new log for want of room, and leaves its file empty.
    const SmallDisk disk("home/logs/raw");
    disk.fill();
    storage::Databases databases;
    databases.run_on_log_db("Hero-1.ascension-log.sqlite3", first_row);
    databases.finish();
    EXPECT_THAT(console(), HasSubstr("gave up 1 writes"));
    EXPECT_EQ(std::filesystem::file_size(log_path), 0);
    EXPECT_FALSE(listed("Hero-1"));
    EXPECT_THAT(make_logs_page("Hero-1", ""), none_yet);
  }
  EXPECT_THAT(make_logs_page("Hero-2", ""), none_yet);

  storage::Databases databases;
  for (int ascension = 3; ascension < 13; ++ascension) {
    const auto stem = fmt::format("Hero-{}", ascension);
    databases.run_on_log_db(stem + std::string(storage::log_extension), first_row);
    const bool was_listed = listed(stem);
    const auto report = make_logs_page(stem, "");
    if (was_listed) {
      EXPECT_THAT(report, HasSubstr("a rat"));
    }
    EXPECT_THAT(report, testing::AnyOf(HasSubstr("a rat"), none_yet));
  }
}

TEST(Description, OnlyWhatStandsOnceCounts) {
  EXPECT_EQ(page_description(results("box") + fight("a\nb")), "a\nb");
  EXPECT_EQ(page_description(fight("")), "");
  EXPECT_EQ(page_description(fight("a") + fight("b") + title("Combat!")), "Combat!");
  EXPECT_EQ(page_description(title("a") + title("b")), std::nullopt);
  EXPECT_EQ(page_description(title("Results:")), std::nullopt);
}

}  // namespace
}  // namespace wayhouse::reports
