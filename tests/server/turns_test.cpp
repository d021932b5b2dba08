/*
 * Checks the log that the program keeps of a character's pages: a row must hold the status before
 * and after its own page, however pages overlap, redirect, fail or are cut off. Scripts or plain
 * requests play numbered pages against a game in which the n-th turn moves the count from n-1 to
 * n, so the right rows are known beforehand. They are then compared with what the SQLite log
 * holds, mostly after the program has stopped. Logs and the character outlive a run of the
 * program, so the tests that loop over cases remove `home` and reset Hero before each start.
 */
#include <csignal>
#include <latch>

#include "base/strings.h"
#include "platform/files.h"
#include "support/proxy.h"
#include "support/tinyproxy.h"

namespace wayhouse {
namespace {

/// "/turn.php?n=7" spends a turn and "/encounter.php" none. "/lead.php" spends one and redirects to the latter;
/// "/late.php" spends none and redirects to the former.
class Turns : public Proxy {
 protected:
  // Sets nothing but routes, so a test that replaces the server can call it again. The comma in
  // the handlers spends the turn before the answer is made, so a status asked for after the answer
  // already counts that turn.
  void SetUp() override {
    game_server->route("/turn.php", [&](const auto&) { return spend_turn(), standin::page(""); });
    game_server->route("/lead.php", [&](const auto&) { return spend_turn(), standin::redirect("/encounter.php"); });
    game_server->route("/late.php", standin::redirect("/turn.php"));
    game_server->route("/encounter.php", standin::page(""));
  }

  void spend_turn() {
    // Both counts get the same value, so a fresh character stands at n in the run as well as in
    // total after n turns.
    game.change("Hero", [](auto& hero) { hero.turns_this_run = ++hero.turns_played; });
  }

  /// The automation page runs these statements, in which `page(n)` gives the arguments for the n-th turn.
  static void write_play(const std::string& path, const std::string& statements) {
    // A click on the path itself is passed on as that page: `sub(4)` cuts "?n=" from "?n=7" and
    // leaves "7". Otherwise the statements run, and the script answers "played" once they are
    // through. The doubled braces are there for `fmt::format`, which turns them into the single
    // ones of the Lua tables.
    write_script("intercept",
                 fmt::format(R"(local function page(n) return 'GET', '{}', {{ {{ key = 'n', value = '' .. n }} }} end
                                if input.requestpath == '{}' then return submit_page(page(input.requestquery:sub(4))) end
                                {} return 'played', '/')",
                             path, path, statements));
  }
  std::string play() const { return get("/wayhouse-automation-script?" + pwd); }

  /// "n:before-after" for each row.
  static std::vector<std::string> rows() {
    // SQL counts characters from 1, so in "/turn.php?n=7" the thirteenth is the "7". This fits the
    // paths of nine characters, "/turn.php", "/lead.php" and "/late.php"; a longer path loses its
    // beginning in the wrong place. After a redirect the row still carries the address first asked
    // for, so the number is found there too.
    return query(log_file,
                 "SELECT substr(requestedurl, 13) || ':' || (statusbefore ->> '$.status.turnsthisrun') || '-' || "
                 "(statusafter ->> '$.status.turnsthisrun') FROM pageloads ORDER BY idx");
  }

  // The rows of a fresh character who plays pages 1 to `count` in order: for 3 they are "1:0-1",
  // "2:1-2" and "3:2-3". Turns in `but_not` are left out without renumbering the rest, so with {2}
  // the third row stays "3:2-3".
  static std::vector<std::string> rows_of_turns(int count, const std::vector<int>& but_not = {}) {
    std::vector<std::string> expected;
    for (int n = 1; n <= count; ++n) {
      if (std::ranges::count(but_not, n) == 0) expected.push_back(fmt::format("{0}:{1}-{0}", n, n - 1));
    }
    return expected;
  }
};

TEST_F(Turns, EveryRowHoldsItsOwnTurnWhicheverStatusFails) {
  // The scripts below spell out the same 60, so the numbers must change together. Empty
  // `statements` mean that the test asks for the pages itself, one after the other. `together`
  // sends all its pages without waiting for answers and collects only the last.
  constexpr int turns = 60;
  const std::string clicks;
  const std::string one_by_one = "for n = 1, 60 do submit_page(page(n)) end";
  const std::string together = "local last for n = 1, 60 do last = async_submit_page(page(n)) end last()";
  const std::string with_uploads = "for n = 1, 60 do submit_page(page(n)) set_state('day', 'n', n) end";
  const auto busy = standin::page(R"({"error":"busy"})");
  const auto down = standin::answer(503, "<html>");
  const auto unavailable = standin::answer(503, "The game is busy.");
  const standin::Reply dropped{.then = standin::Then::close};
  const auto redirected = standin::redirect("/api.php");

  // The status after turn 7 ends row 7 and also begins row 8, which is why losing it may cost
  // exactly these two. Where `may_lack_a_row` stays empty, the failure must cost no row at all.
  const struct {
    const std::string& statements;
    const char* path;
    standin::Reply failure{};
    // The default equals no count of turns, so no status fails.
    int after_turn = -1;
    int nth_status = 1;                 ///< Which of the requests for that turn's status fails first.
    int failures = 1;                   ///< How many requests fail from there on.
    std::vector<int> may_lack_a_row{};  ///< The turns whose rows may be left out. Every other turn has its row.
  } plays[]{
      {.statements = together, .path = "/turn.php"},
      {.statements = together, .path = "/lead.php"},
      {.statements = one_by_one, .path = "/late.php"},
      {.statements = together, .path = "/turn.php", .failure = busy, .after_turn = 7, .may_lack_a_row = {7, 8}},
      {.statements = together, .path = "/turn.php", .failure = down, .after_turn = 1, .may_lack_a_row = {1, 2}},
      {.statements = together, .path = "/turn.php", .failure = dropped, .after_turn = 50, .may_lack_a_row = {50, 51}},
      {.statements = together, .path = "/turn.php", .failure = busy, .after_turn = 60},
      {.statements = together, .path = "/turn.php", .failure = redirected, .after_turn = 7, .may_lack_a_row = {7, 8}},
      {.statements = together, .path = "/lead.php", .failure = busy, .after_turn = 7, .may_lack_a_row = {7, 8}},
      {.statements = together, .path = "/lead.php", .failure = down, .after_turn = 60, .may_lack_a_row = {60}},
      {.statements = one_by_one, .path = "/turn.php", .failure = busy, .after_turn = 7, .may_lack_a_row = {7, 8}},
      {.statements = one_by_one, .path = "/turn.php", .failure = down, .after_turn = 7, .may_lack_a_row = {7, 8}},
      {.statements = one_by_one, .path = "/late.php", .failure = down, .after_turn = 7, .nth_status = 2},
      {.statements = with_uploads, .path = "/turn.php", .failure = down, .after_turn = 7},
      {.statements = with_uploads, .path = "/turn.php", .failure = busy, .after_turn = 7, .nth_status = 3},
      {.statements = clicks, .path = "/turn.php", .failure = busy, .after_turn = 7},
      {.statements = clicks, .path = "/lead.php", .failure = dropped, .after_turn = 7, .nth_status = 2},
      {.statements = clicks, .path = "/turn.php", .failure = busy, .after_turn = 7, .failures = 2},
      {.statements = clicks, .path = "/turn.php", .failure = busy, .after_turn = 60, .failures = 2},
      {.statements = clicks, .path = "/turn.php", .failure = unavailable, .after_turn = 7, .failures = 3},
      {.statements = clicks, .path = "/lead.php", .failure = unavailable, .after_turn = 7, .failures = 3},
      {.statements = with_uploads, .path = "/turn.php", .failure = unavailable, .after_turn = 7, .failures = 3}};
  for (const auto& [statements, path, failure, after_turn, nth_status, failures, may_lack_a_row] : plays) {
    SCOPED_TRACE(
        fmt::format("{} {}, turn {}, status {} and {} more", statements, path, after_turn, nth_status, failures - 1));
    std::filesystem::remove_all("home");
    game.change("Hero", [](auto& hero) { hero = {}; });
    write_play(path, statements);
    start();
    log_in();
    // Shared, so that copies of the handler count together, and atomic, so that they may do so on
    // several threads. Each play starts a new count.
    const auto asked = std::make_shared<std::atomic<int>>(0);
    game_server->route("/api.php", [=, this](const auto& request) {
      if (game.character("Hero").turns_played != after_turn) return game.handle(request);
      // Only requests made while the game stands at `after_turn` are counted. With `nth_status` 2
      // and one failure, the first is answered, the second fails and the third is answered again;
      // with `nth_status` 1 and three failures, the first three fail and the fourth is answered.
      if (const int nth = ++*asked; nth < nth_status || nth >= nth_status + failures) return game.handle(request);
      return standin::Reply{failure.bytes, failure.then, 20ms};  // Late, so that the next page is out.
    });
    if (statements.empty()) {
      for (int n = 1; n <= turns; ++n) get(fmt::format("{}?n={}", path, n));
    } else {
      EXPECT_EQ(play(), "played");
    }
    stop();
    game_server->restore("/api.php");
    // The two halves differ in strictness. No row may appear twice or with another turn's numbers,
    // even among those that may be missing, and each row without that allowance must be there.
    EXPECT_THAT(rows(), AllOf(testing::IsSubsetOf(rows_of_turns(turns)),
                              testing::IsSupersetOf(rows_of_turns(turns, may_lack_a_row))));
    // A new run of the program must show the log from the file alone. The same (59) is expected of
    // all plays, those included whose log may lack rows.
    start();
    EXPECT_THAT(get("/custom-logs?which=Hero-1&" + pwd), AllOf(HasSubstr("(59)</span>"), EndsWith("</html>")));
    stop();
  }
}

TEST_F(Turns, ARedirectThatPagesOvertakeTakesNoStatusOfTheirsIntoItsRow) {
  // All four pages are sent before one is collected. Arithmetic binds tighter than `..` in Lua, so
  // `'' .. #pages + 1` numbers them "1" to "4".
  write_script("intercept", R"(local pages = {}
    for _, path in ipairs({'/turn.php', '/lead.php', '/finish.php', '/ascend.php'}) do
      pages[#pages + 1] = async_submit_page('GET', path, { { key = 'n', value = '' .. #pages + 1 } })
    end
    print('all sent')
    for _, page in ipairs(pages) do page() end
    return 'played', '/')");
  // "n:before-after" in the turns of the run.
  const auto rows_of = [](const std::string& log) {
    // The paths differ in length here, so the number is taken from the end of the address. That
    // works for a single digit only.
    return query(log,
                 "SELECT substr(requestedurl, -1) || ':' || (statusbefore ->> '$.status.turnsthisrun') || '-' || "
                 "(statusafter ->> '$.status.turnsthisrun') FROM pageloads ORDER BY idx");
  };
  const struct {
    bool final_turn;  ///< Whether the page that finishes the run spends a turn.
    std::vector<std::string> old_rows;
    std::string new_row;
  } plays[]{{false, {"1:0-1", "2:1-2", "3:2-2"}, "4:2-0"}, {true, {"1:0-1", "2:1-2", "3:2-3"}, "4:3-0"}};
  for (const auto& [final_turn, old_rows, new_row] : plays) {
    SCOPED_TRACE(final_turn ? "the last turn finishes the run" : "a page without a turn finishes the run");
    std::filesystem::remove_all("home");
    game.change("Hero", [](auto& hero) { hero = {}; });
    // The lead's redirect is answered only once the pages behind it are out, so its follow-up goes behind them.
    const auto rest_sent = std::make_shared<std::latch>(1);
    // The turn is spent before the wait, so the pages behind this one already build on it. When
    // "/encounter.php" is fetched at last, page 4 has ascended and the run's count is back at 0; a
    // status taken then would turn "2:1-2" into "2:1-0".
    game_server->route("/lead.php", [&, rest_sent](const auto&) {
      spend_turn();
      return rest_sent->wait(), standin::redirect("/encounter.php");
    });
    game_server->route("/finish.php", [&, final_turn](const auto&) {
      if (final_turn) spend_turn();
      game.change("Hero", [](auto& hero) { hero.run_finished = true; });
      return standin::page("");
    });
    start();
    log_in();
    // The script returns only after the held redirect has been answered, so its request runs on
    // the side while this thread watches the console and opens the latch.
    auto answer = std::async([&] { return get("/wayhouse-automation-script?" + pwd); });
    await_console("all sent");
    rest_sent->count_down();
    EXPECT_EQ(answer.get(), "played");
    stop();
    EXPECT_EQ(rows_of(log_file), old_rows);
    // The page that ascends belongs to the next log, although its status before is still that of
    // the old run.
    EXPECT_THAT(rows_of("home/logs/raw/Hero-2.ascension-log.sqlite3"), ElementsAre(new_row));
    start();
    EXPECT_THAT(get("/custom-logs?which=Hero-1&" + pwd), HasSubstr("(2)</span>"));
    EXPECT_THAT(get("/custom-logs?which=Hero-2&" + pwd), EndsWith("</html>"));
    stop();
  }
}

TEST_F(Turns, EveryPageArrivesOnceAndGetsItsRowThoughEachConnectionEndsUnannouncedAfterOneAnswer) {
  // The first 300 pages go out singly and the last 100 overlap, so connections end both between
  // pages and with others under way. `pcall` lets the script go on after a failed page; the
  // failure still shows below in what arrived.
  write_play("/turn.php",
             "for n = 1, 300 do pcall(submit_page, page(n)) end "
             "local pages = {} for n = 301, 400 do pages[n] = async_submit_page(page(n)) end "
             "for n = 301, 400 do pcall(pages[n]) end");
  std::vector<std::string> each_once;
  for (int n = 1; n <= 400; ++n) each_once.push_back(std::to_string(n));
  using enum standin::Then;
  constexpr auto a_moment = 1ms;
  // Through `the_game`, the game answers as the upstream proxy, and ends each connection as it does.
  enum class Upstream { none, tinyproxy, the_game };
  const struct {
    const char* name;
    Upstream upstream;
    standin::ServerOptions game;
  } links[]{
      {"through tinyproxy to a game that closes as asked", Upstream::tinyproxy, {}},
      {"through tinyproxy to a game that keeps its connections open", Upstream::tinyproxy, {.heeds_close = false}},
      {"a game that closes", Upstream::none, {.after_each_answer = close}},
      {"a game that resets", Upstream::none, {.after_each_answer = reset}},
      {"a game that closes a moment later", Upstream::none, {.after_each_answer = close, .ends_after = a_moment}},
      {"a game that resets a moment later", Upstream::none, {.after_each_answer = reset, .ends_after = a_moment}},
      {"through a proxy that closes", Upstream::the_game, {.after_each_answer = close}},
      {"through a proxy that resets", Upstream::the_game, {.after_each_answer = reset}},
      {"through a proxy that resets a moment later",
       Upstream::the_game,
       {.after_each_answer = reset, .ends_after = a_moment}},
  };
  // A copy, because the port is filled in for each link.
  for (auto [name, upstream, options] : links) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("home");
    game.change("Hero", [](auto& hero) { hero = {}; });
    // The new server listens on the number of `game_port`, which `proxy` below names as well. The
    // old one has to be gone first, as both use the same port.
    options.port = game_port.number();
    game_server.reset();
    game_server.emplace(game.handler(), options);
    // The new server knows none of the routes yet.
    SetUp();
    std::optional<Tinyproxy> tinyproxy;
    // Stays empty for a direct link, so that the proxy of the link before is not used again.
    std::optional<std::string> proxy;
    if (upstream == Upstream::tinyproxy) proxy = tinyproxy.emplace().address();
    if (upstream == Upstream::the_game) proxy = fmt::format("127.0.0.1:{}", game_port.number());
    set_env("WAYHOUSE_USE_PROXY_SERVER", proxy);
    start();
    log_in();
    EXPECT_EQ(play(), "played");
    stop();
    std::vector<std::string> arrived;
    std::vector<std::string> rows_of_arrived;
    // The k-th request to arrive moves the count from k-1 to k whatever its number, so the
    // expected rows follow from the arrivals. The first, with n=1, gives "1:0-1". A page that got
    // lost would be missing from `arrived`, and one sent again would stand there twice.
    for (const auto& request : game_server->requests("/turn.php")) {
      arrived.push_back(request.param("n"));
      rows_of_arrived.push_back(fmt::format("{}:{}-{}", arrived.back(), arrived.size() - 1, arrived.size()));
    }
    EXPECT_EQ(arrived, each_once);
    EXPECT_EQ(rows(), rows_of_arrived);
    // Shows that the requests really went through tinyproxy. For the other links the empty text
    // matches whatever the header holds.
    EXPECT_THAT(game_server->requests("/turn.php").front().header("Via"),
                HasSubstr(upstream == Upstream::tinyproxy ? "tinyproxy" : ""));
  }
}

TEST_F(Turns, PagesThatNobodyCollectsAreProcessedAndLoggedInTheirOrder) {
  const auto first_may_end = std::make_shared<std::latch>(1);
  game_server->route("/held.php", [=](const auto&) { return first_may_end->wait(), standin::page(""); });
  game_server->route("/turn.php", [&](const auto& request) {
    spend_turn();
    // Under another name of the game's host, the follow-up goes off the session's connection, in front of no page.
    const auto away = fmt::format("http://localhost:{}/held.php", game_server->port());
    return request.param("n") == "1" ? standin::redirect(away) : standin::page("");
  });
  // The script ends without collecting a page, so their processing and logging cannot hang on its
  // waiting for them.
  write_play("/turn.php", "for n = 1, 3 do async_submit_page(page(n)) end");
  write_script("process-page", "print('processed ' .. input.requestquery) return ''");
  start();
  log_in();
  play();
  // Page 3 has to be processed while page 1 is still held, or this wait fails. The rows must be in
  // order all the same, and page 1 must keep "1:0-1" although turns 2 and 3 were spent before its
  // follow-up was answered.
  await_console("processed ?n=3");
  first_may_end->count_down();
  await_console("processed ?n=1");
  stop();
  EXPECT_EQ(rows(), rows_of_turns(3));
}

TEST_F(Turns, ACharacterWhoseStatusIsLateHoldsUpTheRowsOfNoOther) {
  start();
  log_in("Other");
  const auto other = cookie;
  // If the ASSERT below ends the test, destroying the promise makes its shared state ready, and
  // `wait()` returns without a value having been set. The future is a shared one because several
  // requests may wait on it.
  std::promise<void> release;  // Also when the test ends early.
  const auto held = std::make_shared<std::atomic<bool>>(false);
  game_server->route("/api.php", [=, this, status_may_come = release.get_future().share()](const auto& request) {
    // The cookie tells the characters apart: only the status of the one who logged in first is
    // held, and Hero's requests pass.
    if (request.header("Cookie") == other) *held = true, status_may_come.wait();
    return game.handle(request);
  });
  get("/encounter.php");
  // Hero's rows prove something only once the other status is known to be waiting.
  ASSERT_TRUE(eventually([&] { return held->load(); }));
  cookie.clear();  // Hero plays in another browser.
  log_in();
  for (int n = 1; n <= 3; ++n) get(fmt::format("/turn.php?n={}", n));
  EXPECT_TRUE(eventually([] {
    std::vector<std::string> logged;  // None while the log or its table is still being made.
    // A query that fails leaves `logged` empty, which equals no expected result, so `eventually`
    // simply tries again.
    if (platform::file_exists(log_file)) failure_of([&] { logged = rows(); });
    return logged == rows_of_turns(3);
  }));

  // Only after Hero's rows have been seen may the other status come; the row that waited for it
  // must then still be written before the program ends.
  release.set_value();
  stop();
  EXPECT_THAT(query("home/logs/raw/Other-1.ascension-log.sqlite3", "SELECT requestedurl FROM pageloads"),
              ElementsAre(HasSubstr("/encounter.php")));
}

TEST_F(Turns, AFinishedAscensionsLogIsCompressedOnlyOnceAllItsRowsAreWritten) {
  // Page 2 is not collected. It redirects to another name of the game's host, which is followed off the session's
  // connection and answers once the file "release" is there.
  game_server->route("/held.php", [](const auto&) {
    // A file serves as the signal here, and `eventually` gives up after a while, so the handler
    // does not hang for good if the file never comes.
    eventually([] { return platform::file_exists("release"); });
    return standin::page("");
  });
  game_server->route("/turn.php", [&](const auto& request) {
    spend_turn();
    const auto away = fmt::format("http://localhost:{}/held.php", game_server->port());
    return request.param("n") == "2" ? standin::redirect(away) : standin::page("");
  });
  write_play("/turn.php",
             "async_submit_page(page(2)) for n = 3, 4 do submit_page(page(n)) end "
             "for _ = 1, 2 do submit_page('GET', '/ascend.php') end");
  start();
  log_in();
  get("/turn.php?n=1");
  play();
  log_in();
  // Each call of `console()` returns only new output, so the pieces are gathered in case a message
  // is split between two of them. Seeing "compression ok" ends the wait too, though it is the
  // wrong outcome here: the list of files below then fails.
  EXPECT_TRUE(eventually([&, printed = ""s]() mutable {
    printed += console();
    return base::contains(printed, " is in use;") || base::contains(printed, "compression ok");
  }));
  platform::write_file("release", "");
  stop();
  EXPECT_THAT(files_in("home/logs/raw"), ElementsAre("Hero-1.ascension-log.sqlite3", "Hero-2.ascension-log.sqlite3"));
  // Row 2 is written last of all, after the ascension, and must still read "2:1-2" and stand in
  // the old log.
  EXPECT_THAT(rows(), AllOf(SizeIs(5), testing::IsSupersetOf(rows_of_turns(4))));

  // Nothing holds the old log any more, so the next login gets it compressed. The page at the end
  // must be readable from the compressed file.
  start();
  log_in();
  await_console("compression ok, removing file home/logs/raw/Hero-1.ascension-log.sqlite3\n");
  EXPECT_THAT(files_in("home/logs/raw"),
              ElementsAre("Hero-1.ascension-log.sqlite3.bz2", "Hero-2.ascension-log.sqlite3"));
  EXPECT_THAT(get("/custom-logs?which=Hero-1&" + pwd), AllOf(HasSubstr("(4)</span>"), EndsWith("</html>")));
}

TEST_F(Turns, AStopEndsAScriptThatPlaysAndEveryTurnHasItsRow) {
  // Both scripts would play for ever. They use "/lead.php", so that a stop can fall between a turn
  // and the page its redirect leads to; such a turn needs its row as well.
  for (const int signal : {SIGINT, SIGHUP}) {
    // The first script is waiting for a command when the signal comes. The second shrugs off the refusal.
    write_play("/lead.php", signal == SIGINT ? "for n = 1, math.huge do submit_page(page(n)) if n == 21 then "
                                               "print('status ' .. os.execute('kill -INT $PPID; exit 3')) end end"
                                             : "for n = 1, math.huge do if not pcall(submit_page, page(n)) then "
                                               "while true do end end end");
    std::filesystem::remove_all("home");
    game.change("Hero", [](auto& hero) { hero = {}; });
    start();
    log_in();
    auto answer = std::async([&] { return play(); });
    // Makes sure that play is well under way before SIGHUP is sent. In the other case the script
    // sends the signal itself after page 21, through a shell whose parent is the program.
    ASSERT_TRUE(eventually([&] { return game.character("Hero").turns_played > 20; }));
    if (signal == SIGHUP) program->signal(SIGHUP);
    // A wait status keeps the exit code in its upper byte, so `exit 3` is reported as 3 * 256 =
    // 768. It shows that the command ran to its end and its status was collected in spite of the
    // signal.
    EXPECT_THAT(await_console("lua error in submit_page: user error (Wayhouse is stopping"),
                HasSubstr(signal == SIGINT ? "status 768\n" : ""));
    // A SIGHUP during the stop does not cut it short: the program still exits with 0, where a
    // second SIGINT would make it 128 + SIGINT. It must get there even with the second script in
    // its endless loop.
    program->signal(SIGHUP);
    EXPECT_EQ(program->wait(), 0);
    // The game's own count is the measure, so a turn that was spent just as the stop came may not
    // be missing from the log.
    EXPECT_EQ(rows(), rows_of_turns(game.character("Hero").turns_played));
    // The first script lets the refusal through, and it reaches the browser. For the second, the
    // empty text accepts whatever answer came.
    EXPECT_THAT(answer.get(), HasSubstr(signal == SIGINT ? "is stopping" : ""));
  }
}

}  // namespace
}  // namespace wayhouse
