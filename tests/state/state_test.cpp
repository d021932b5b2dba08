/*
 * Plays the variable sets of a character through three places: memory, the SQLite file and the
 * copy that is uploaded into the game's action bar. A typical test changes variables, lets the
 * upload or the file fail, restarts and checks whose values won. The turn counts decide that: a
 * copy at least as recent as our last marked change is taken over, and an older one is replaced by
 * ours. Marks that ours is ahead, notes that the copy is newer and changes owed to a takeover are
 * the exceptions that most of the later tests pin down.
 */
#include "base/notation.h"
#include "state/loading.h"
#include "state/tables.h"
#include "state/takeover.h"
#include "state/upload.h"
#include "state/variables.h"
#include "support/player.h"
#include "zal/getters.h"

namespace wayhouse::state {
namespace {

using enum StateSet;

// Loads the state on construction, so a test starts with an open file and a loaded key. console()
// hands out what was printed since its last call, which is why some tests call it just to discard
// earlier output.
class State : public Player {
 protected:
  static constexpr auto file = "home/state/character-Hero.state.sqlite3";

  State() { load_state(); }

  // load_state() also tries the takeover of the server's copy, so values seen after a restart can
  // come from the file or from the copy. Tests that care which one it was check the console as
  // well.
  void restart() {
    stop();
    start();
    load_state();
  }

  /// Changes the character behind the proxy's back, then plays a page so that the status shows it.
  void meanwhile(const std::function<void(standin::Character&)>& change) {
    game.change("Hero", change);
    zal::rawGetPage("/game.php", context);
  }

  /// The variable "v" of the character, the ascension and the day set.
  std::string durable_values() {
    // Gives one place per set, with "-" for a missing variable: "11-" has v in the character and
    // the ascension but not in the day.
    std::string values;
    for (const auto set : {character, ascension, day}) values += getState(context, set, "v").value_or("-");
    return values;
  }

  /// The column of the rows that the condition picks in the character, the ascension and the day table, in turn.
  std::vector<std::string> stored(std::string_view column, std::string_view condition = "") {
    // The table names are fixed to ascension 1 and day 1. UNION ALL keeps equal rows, so a value
    // found in three tables is listed three times.
    return query(file, fmt::format("SELECT {0} FROM character {1} UNION ALL SELECT {0} FROM ascension_1 {1} "
                                   "UNION ALL SELECT {0} FROM day_1_1 {1}",
                                   column, condition));
  }

  void set_durable_values(const std::string& value) {
    for (const auto set : {character, ascension, day}) setState(context, set, "v", value);
  }

  std::size_t uploads() {
    // An upload is a fetch followed by a set, so counting the sets counts each upload once.
    return std::ranges::count_if(server.requests("/actionbar.php"),
                                 [](const auto& asked) { return asked.param("action") == "set"; });
  }
};

// Loading again under the same key prints nothing and keeps the cached Lua scripts. A new day or
// ascension makes a new key: the sets are read again, the script cache is emptied, and the sets
// that belong to the old key fall away.
TEST_F(State, IsReadOnlyWhenTheKeyChanges) {
  EXPECT_EQ(console(),
            "loading state from DB...\nopening state db: character-Hero.state.sqlite3\n"
            "DB:Retrieving session data...\nDB:retrieved name=Hero\n  loaded settings: nothing\n");
  set_durable_values("1");
  context.sessionData().luaScriptCacheRef.lock()->emplace("script", nullptr);
  load_state();
  EXPECT_EQ(console(), "");
  EXPECT_THAT(context.sessionData().luaScriptCacheRef.copy(), SizeIs(1));

  meanwhile([](auto& hero) { ++hero.day; });
  load_state();
  EXPECT_EQ(durable_values(), "11-");
  EXPECT_EQ(getState(context, StateSet::session, "day"), "2");
  EXPECT_THAT(context.sessionData().luaScriptCacheRef.copy(), IsEmpty());
  meanwhile([](auto& hero) { ++hero.ascensions; });
  load_state();
  EXPECT_EQ(durable_values(), "1--");
  stop();
  const auto id = *session::getSessionId(cookie);
  // The day stays at 2 when the ascension goes up, hence day_2_2. Tables exist for each loaded
  // key, even where nothing was stored under it.
  EXPECT_THAT(query(file, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              ElementsAre("ascension_1", "ascension_2", "character", "day_1_1", "day_1_2", "day_2_2", "server_copy",
                          "session_1_1_" + id, "session_1_2_" + id, "session_2_2_" + id));
}

TEST_F(State, StoredSetsSurviveARestartWithEveryByte) {
  for (const auto set : {StateSet::session, character, ascension, day}) {
    setState(context, set, every_byte(), every_byte());
    setState(context, set, "gone", "x");
    unsetState(context, set, "gone");
    EXPECT_EQ(getState(context, set, every_byte()), every_byte());
  }
  // The request set has no table, so a change of it is refused.
  EXPECT_EQ(failure_of([&] { setState(context, request, every_byte(), every_byte()); }),
            R"(InternalError "Invalid state table type: request")");
  EXPECT_EQ(getState(context, request, every_byte()), std::nullopt);
  restart();
  for (const auto set : {StateSet::session, character, ascension, day}) {
    EXPECT_EQ(getState(context, set, every_byte()), every_byte());
    EXPECT_EQ(getState(context, set, "gone"), std::nullopt);
  }
  EXPECT_EQ(getState(context, request, every_byte()), std::nullopt);
  EXPECT_EQ(getState(context, StateSet::session, "pwd"), standin::Game::pwd);
}

// A change needs the status before it is made. Without one it has to fail before memory, file or
// upload see anything.
TEST_F(State, AChangeWhoseStatusCannotBeHadIsMadeNowhere) {
  server.route("/api.php", standin::page(R"({"error":"busy"})"));
  for (const auto set : {StateSet::session, day}) {
    // Drops the status known so far, so that setState has to ask the game and gets the busy
    // answer.
    context.sessionData().statusCacheRef.start_anew();
    EXPECT_THAT(failure_of([&] { setState(context, set, "v", "1"); }), HasSubstr("status"));
    EXPECT_EQ(getState(context, set, "v"), std::nullopt);
  }
  server.restore("/api.php");
  EXPECT_EQ(uploads(), 0);
  restart();
  EXPECT_EQ(getState(context, StateSet::session, "v"), std::nullopt);
  EXPECT_EQ(durable_values(), "---");
}

TEST_F(State, OnlyDurableChangesAreUploadedAndOnlyStoredOnesMarked) {
  failure_of([&] { setState(context, request, "a", "1"); });
  restart();
  EXPECT_EQ(getState(context, character, change_marker), std::nullopt);

  meanwhile([](auto& hero) { hero.turns_played = 5; });
  // Neither a session variable nor one whose name starts with "fight." is uploaded. The plain name
  // "fight" below lacks the dot and counts as an ordinary day variable.
  setState(context, StateSet::session, "a", "1");
  setState(context, day, "fight.a", "1");
  setState(context, day, "fight.b", "1");
  EXPECT_EQ(uploads(), 0);
  setState(context, day, "fight", "1");
  resetFightState(context);
  EXPECT_EQ(uploads(), 1);
  // The marker is kept out of the sets in memory and is found in the character table alone, where
  // it holds the turn of the change, here 5.
  EXPECT_EQ(getState(context, character, change_marker), std::nullopt);
  stop();
  EXPECT_THAT(query(file, "SELECT value FROM character"), ElementsAre("5"));
  EXPECT_THAT(query(file, "SELECT name FROM day_1_1"), ElementsAre("fight"));
}

TEST_F(State, TheUploadLeavesTheGamesOwnMembersUntouched) {
  // Two spellings of one letter, a trailing zero and a byte that is not valid UTF-8 would not
  // survive being parsed and written again, so the upload has to carry these bytes over as they
  // are.
  const std::string own = "\"\xC3\xA9\\u00e9\":[1.50, \"\xFF\"]";
  meanwhile(
      [&](auto& hero) { hero.action_bar = R"({"wayhouse state":1, )" + own + R"(,"wayhouse state":2,"z":null})"; });
  setState(context, character, "a",
           "\351"
           "1");
  // Both old members of our name are gone and one new one stands at the end. In the shown value,
  // \& keeps the byte 233 apart from the digit 1 behind it, which would otherwise read as 2331.
  EXPECT_EQ(
      game.character("Hero").action_bar,
      "{" + own +
          R"(,"z":null,"wayhouse state":{"character":{"name":"Hero","state":"fromList [(\"a\",\"\\233\\&1\")]"},)"
          R"("ascension":{"ascension":"1","state":"fromList []"},"day":{"ascension-day":"1-1","state":"fromList []"},)"
          R"("timestamp":{"turnsplayed":"0"}}})");
  EXPECT_THAT(server.requests("/actionbar.php").back().body,
              StartsWith("action=set&for=wayhouse+3.0-release-candidate-1-alpha+by+Ormund&format=json&bar="));
}

TEST_F(State, AFailedUploadDoesNotLetTheOlderCopyWin) {
  set_durable_values("o");
  meanwhile([](auto& hero) { hero.turns_played = 9; });
  // Answers the fetch too, so the upload ends before anything is sent. The new value nevertheless
  // stays in memory and in the file.
  server.route("/actionbar.php", standin::page("[]"));
  EXPECT_THAT(failure_of([&] { setState(context, day, "v", "n"); }), HasSubstr("not a JSON object"));
  server.restore("/actionbar.php");
  restart();
  // The copy is from turn 0 and our last marked change from turn 9, so ours is kept and sent.
  EXPECT_THAT(console(), HasSubstr("server settings are old (0,Just \"9\")\nstoring loaded settings.\n"
                                   "  loaded settings: [\"Nothing\"]\n"));
  EXPECT_EQ(durable_values(), "oon");
  // Ours is ahead, so the takeover has sent it.
  EXPECT_THAT(game.character("Hero").action_bar, HasSubstr(R"(fromList [(\"v\",\"n\")])"));
}

// While the copy cannot be read, changes take effect here and are also noted as owed. Once the
// copy is taken over, they are made again on top of it, since it would otherwise undo them.
TEST_F(State, ChangesMadeWhileATakeoverIsOwedAreMadeAgainOnTheCopyItTakes) {
  set_durable_values("1");
  meanwhile([](auto& hero) { hero.turns_played = 5; });
  // The second round changes nothing and shows that the owed changes outlive a further restart.
  for (int restarts = 0; restarts < 2; ++restarts) {
    stop();
    start();
    server.route("/actionbar.php", standin::redirect("/fight.php"));  // As the game does during a fight.
    load_state();
    if (restarts == 0) {
      EXPECT_THAT(failure_of([&] { setState(context, day, "v", "2"); }), HasSubstr("has not been taken over yet"));
      EXPECT_THAT(failure_of([&] { unsetState(context, ascension, "v"); }), HasSubstr("has not been taken over yet"));
      // A fight variable needs no upload, so it does not fail, but it is owed like the others and
      // is still there after the takeover.
      setState(context, day, "fight.v", "3");
    }
    EXPECT_EQ(durable_values(), "1-2");
  }
  server.restore("/actionbar.php");
  EXPECT_EQ(fetchStateJSON(context), R"(["account","skills","ascension flags","day flags"])");
  // Our side still shows turn 0 although the changes were made at turn 5: owed changes do not move
  // the marker, so the copy counts as recent and is taken.
  EXPECT_THAT(console(), HasSubstr("server settings are recent (0,Just \"0\")"));
  EXPECT_EQ(durable_values(), "1-2");
  EXPECT_EQ(getState(context, day, "fight.v"), "3");
  EXPECT_THAT(game.character("Hero").action_bar,
              AllOf(HasSubstr(R"("ascension":{"ascension":"1","state":"fromList []"})"),
                    HasSubstr(R"(fromList [(\"fight.v\",\"3\"),(\"v\",\"2\")])"), HasSubstr(R"("turnsplayed":"5")")));
  restart();
  EXPECT_EQ(durable_values(), "1-2");
  // Made once: a later takeover finds nothing owed.
  setState(context, day, "v", "4");
  restart();
  EXPECT_EQ(durable_values(), "1-4");
}

// Owed changes carry the turn at which they were made. Against a copy of turn 900, the change to k
// from turn 800 yields, the one to late from turn 900 wins the tie, and the one without a turn is
// made regardless.
TEST_F(State, AChangeOwedFromAnEarlierTurnYieldsToALaterCopyFromAnotherComputer) {
  meanwhile([](auto& hero) { hero.turns_played = 800; });
  setState(context, day, "k", "base");
  server.route("/actionbar.php", standin::answer(503, "{}"));
  auto& ledger = CopyLedger::of(context);
  // Marks a takeover as owed within the running session, as if the copy had not been read yet.
  ledger.incurTakeover(CopyLedger::Lock(ledger));
  EXPECT_THAT(failure_of([&] { fetchStateJSON(context); }), HasSubstr("status 503"));
  failure_of([&] { setState(context, day, "k", "fromA"); });
  // The other computer plays on and uploads at turn 900, the turn at which this one makes its next change.
  meanwhile([](auto& hero) {
    hero.turns_played = 900;
    hero.action_bar = R"({"wayhouse state":{"character":{"name":"Hero","state":"fromList []"},)"
                      R"("ascension":{"ascension":"1","state":"fromList []"},"day":{"ascension-day":"1-1",)"
                      R"("state":"fromList [(\"k\",\"fromB\"),(\"late\",\"fromB\")]"},)"
                      R"("timestamp":{"turnsplayed":"900"}}})";
  });
  failure_of([&] { setState(context, day, "late", "fromA"); });
  // An older version kept its owed changes without their turn.
  askStateDb(context, getApiInfo(context), [](auto& database) {
    runDbCommand(database, R"(INSERT INTO server_copy VALUES('owed 0', '["day_1_1","old","made"]'))");
  });
  server.restore("/actionbar.php");
  EXPECT_EQ(fetchStateJSON(context), R"(["account","skills","ascension flags","day flags"])");
  EXPECT_THAT(console(), HasSubstr("server settings are recent (900,Just \"800\")"));
  const auto values = [&] {
    std::string found;
    for (const auto* name : {"k", "late", "old"}) found += getState(context, day, name).value_or("-") + " ";
    return found;
  };
  EXPECT_EQ(values(), "fromB fromA made ");
  EXPECT_THAT(game.character("Hero").action_bar,
              HasSubstr(R"(fromList [(\"k\",\"fromB\"),(\"late\",\"fromA\"),(\"old\",\"made\")])"));
  restart();
  EXPECT_EQ(values(), "fromB fromA made ");
}

// The name mixes LIKE wildcards with characters that JSON escapes or uses as delimiters, so
// finding an earlier note by a careless pattern would hit the wrong row or none.
TEST_F(State, AVariableChangedAgainWhileATakeoverIsOwedIsOwedOnceWhateverItsName) {
  stop();
  start();
  server.route("/actionbar.php", standin::redirect("/fight.php"));  // A fight that never ends.
  load_state();
  const auto strange = "a%_\"],b";
  for (const auto* value : {"1", "2", "3"}) {
    for (const auto* name : {"v", strange}) failure_of([&] { setState(context, day, name, value); });
  }
  failure_of([&] { unsetState(context, day, strange); });
  failure_of([&] { setState(context, ascension, "v", "4"); });
  // An empty action that is waited for: it comes after the writes queued before it, so the query
  // below sees them in the file.
  askStateDb(context, getApiInfo(context), [](storage::Database&) {});
  EXPECT_THAT(
      query(file,
            "SELECT value FROM server_copy WHERE name LIKE 'owed %' ORDER BY CAST(substr(name, 6) AS "
            "INTEGER)"),
      ElementsAre(R"((0,["day_1_1","v","3"]))", R"((0,["day_1_1","a%_\"],b"]))", R"((0,["ascension_1","v","4"]))"));
  server.restore("/actionbar.php");
  restart();
  EXPECT_EQ(durable_values(), "-43");
  EXPECT_EQ(getState(context, day, strange), std::nullopt);
}

// The file is marked ahead because of x, yet the copy also has y, which the file never received.
// Going by the mark alone would lose y, so a note that the copy is newer has to outweigh it.
TEST_F(State, AStopThatGivesUpWritesWhichAnUploadCarriedLetsTheCopyWin) {
  server.route("/actionbar.php", [&](const auto& asked) {
    return asked.param("action") == "set" ? standin::answer(503, "{}") : game.handle(asked);
  });
  EXPECT_THAT(failure_of([&] { setState(context, day, "x", "1"); }), HasSubstr("status 503"));
  server.restore("/actionbar.php");
  askStateDb(context, getApiInfo(context), [](storage::Database&) {});  // This computer is marked ahead.
  {
    // Lives until the end of the block, so the lock is held throughout stop() and is released
    // before the next start.
    storage::Database other_program(file);
    runDbCommand(other_program, "BEGIN EXCLUSIVE");
    setState(context, day, "y", "2");
    stop();
  }
  EXPECT_THAT(console(), HasSubstr("gave up"));
  start();
  load_state();
  EXPECT_EQ(getState(context, day, "y"), "2");
  EXPECT_THAT(game.character("Hero").action_bar, HasSubstr(R"(fromList [(\"x\",\"1\"),(\"y\",\"2\")])"));
  // The note has served: ours wins again where it is ahead.
  EXPECT_THAT(failure_of([&] { setState(context, day, "z", "3"); }), "(no failure)");
  restart();
  EXPECT_EQ(getState(context, day, "z"), "3");
}

TEST_F(State, AnUploadWhoseAnswerFailsMayHaveLandedSoAStopThatGivesUpItsWritesLetsTheCopyWin) {
  setState(context, day, "w", "0");
  server.route("/actionbar.php", [&](const auto& asked) {
    return asked.param("action") == "set" ? standin::answer(503, "{}") : game.handle(asked);
  });
  EXPECT_THAT(failure_of([&] { setState(context, day, "x", "1"); }), HasSubstr("status 503"));
  askStateDb(context, getApiInfo(context), [](storage::Database&) {});  // This computer is marked ahead.
  server.route("/actionbar.php", [&](const auto& asked) {
    // The game stores the bar first and then the answer is turned into a 503: the upload has
    // landed, but the proxy sees a failure and cannot tell.
    const auto stored = game.handle(asked);
    return asked.param("action") == "set" ? standin::answer(503, "{}") : stored;
  });
  {
    storage::Database other_program(file);
    runDbCommand(other_program, "BEGIN EXCLUSIVE");
    EXPECT_THAT(failure_of([&] { setState(context, day, "y", "2"); }), HasSubstr("status 503"));
    stop();
  }
  server.restore("/actionbar.php");
  EXPECT_THAT(console(), HasSubstr("gave up"));
  start();
  load_state();
  EXPECT_EQ(getState(context, day, "y"), "2");
  // The upload of y carried the whole day set, so x is in the copy too, though its own upload was
  // refused.
  EXPECT_THAT(game.character("Hero").action_bar, HasSubstr(R"(fromList [(\"w\",\"0\"),(\"x\",\"1\"),(\"y\",\"2\")])"));
}

// The note may serve once. If it outlived the moment at which the copy's values reach the tables,
// the copy would later win over the newer 2.
TEST_F(State, ANoteThatTheCopyIsNewerServesOnceTheCopyIsInTheTablesThoughTheTakeoverCouldNotWaitForThat) {
  {
    storage::Database other_program(file);
    runDbCommand(other_program, "BEGIN EXCLUSIVE");
    setState(context, day, "x", "1");
    stop();
  }
  {
    storage::Database other_program(file);
    // Unlike an exclusive lock this still lets others read, so the state can be loaded but the
    // takeover cannot store anything.
    runDbCommand(other_program, "BEGIN IMMEDIATE");
    start();
    load_state();
    EXPECT_THAT(console(), HasSubstr("Error: Failed to take over the state stored on the server: SQLite error 5"));
  }
  EXPECT_EQ(getState(context, day, "x"), "1");
  server.route("/actionbar.php", standin::answer(503, "{}"));
  // Made here but not uploaded, so the copy still says 1 while ours is ahead with 2.
  EXPECT_THAT(failure_of([&] { setState(context, day, "x", "2"); }), HasSubstr("status 503"));
  server.restore("/actionbar.php");
  restart();
  EXPECT_EQ(getState(context, day, "x"), "2");
}

// The refused upload marks ours as ahead, and taking over "a" must end that. If it did not, ours
// would win against "b", which comes from the same turn 9 and so is no newer by its count.
TEST_F(State, ATakeoverOfTheCopyEndsTheMarkThatOursIsAhead) {
  set_durable_values("1");
  server.route("/actionbar.php", [&](const auto& asked) {
    return asked.param("action") == "set" ? standin::answer(503, "{}") : game.handle(asked);
  });
  failure_of([&] { setState(context, day, "v", "2"); });
  server.restore("/actionbar.php");
  const auto sent = uploads();
  // Two uploads of another computer at one turn, the first of them after a change that it marked.
  const auto copy_of = [](const std::string& value) {
    return fmt::format(
        R"({{"wayhouse state":{{"character":{{"name":"Hero","state":"fromList [(\"turnsplayed last state change\",\"9\"),(\"v\",\"{0}\")]"}},)"
        R"("ascension":{{"ascension":"1","state":"fromList [(\"v\",\"{0}\")]"}},)"
        R"("day":{{"ascension-day":"1-1","state":"fromList [(\"v\",\"{0}\")]"}},"timestamp":{{"turnsplayed":"9"}}}}}})",
        value);
  };
  for (const auto* value : {"a", "b"}) {
    meanwhile([&](auto& hero) { hero.turns_played = 9, hero.action_bar = copy_of(value); });
    restart();
    EXPECT_EQ(durable_values(), std::string(3, *value));
  }
  // A takeover that owes nothing uploads nothing, so the bar keeps the other computer's exact
  // text.
  EXPECT_EQ(game.character("Hero").action_bar, copy_of("b"));
  EXPECT_EQ(uploads(), sent);
}

// No restart happens here, and memory does not show the marker. The comparison has to find turn 5
// in the tables; with an outdated turn 0 the copy would count as recent and undo the 2.
TEST_F(State, ATakeoverAtALoginIntoTheSameSessionReadsOurChangeMarkerFromTheTables) {
  set_durable_values("1");
  meanwhile([](auto& hero) { hero.turns_played = 5; });
  server.route("/actionbar.php", [&](const auto& asked) {
    return asked.param("action") == "set" ? standin::answer(503, "{}") : game.handle(asked);
  });
  failure_of([&] { setState(context, day, "v", "2"); });
  server.restore("/actionbar.php");
  auto& ledger = CopyLedger::of(context);
  ledger.incurTakeover(CopyLedger::Lock(ledger));
  EXPECT_EQ(fetchStateJSON(context), R"(["Nothing"])");
  EXPECT_THAT(console(), HasSubstr("server settings are old (0,Just \"5\")"));
  EXPECT_EQ(durable_values(), "112");
  EXPECT_THAT(game.character("Hero").action_bar, HasSubstr(R"(fromList [(\"v\",\"2\")])"));
}

// The lock is passed as proof that the caller holds it, so one that belongs to another ledger has
// to be refused before anything is uploaded.
TEST_F(State, TheUploadLockProvesOnlyItsOwnLedger) {
  CopyLedger other;
  EXPECT_EQ(failure_of([&] { uploadStateJSON(context, CopyLedger::Lock(other)); }),
            R"(InternalError "The upload lock of another session is held")");
}

TEST_F(State, TheWriteLockProvesOnlyItsOwnCell) {
  session::StateCell other;
  EXPECT_EQ(failure_of([&] { getStateRef(context).replace(session::StateCell::Writing(other), nullptr); }),
            R"(InternalError "The write lock of another state is held")");
  // The refusal comes before the replacement: the loaded state is still there and not null.
  EXPECT_NE(getLoadedState(context), nullptr);
}

// The load of day 2 is held up by the file lock while another thread changes a variable. Whether
// that change waits for the load or is made first, it has to be in the state that the load puts in
// place, and in the file.
TEST_F(State, ALoadOfANewDayThatWaitsForALockLosesNoChangeMadeMeanwhile) {
  setState(context, StateSet::session, "a", "1");
  askStateDb(context, getApiInfo(context), [](storage::Database&) {});
  meanwhile([](auto& hero) { ++hero.day; });
  // Discards the message of the first load, as await_console below would otherwise find it at
  // once.
  console();
  // Declared outside the block because the destructor of a future from std::async waits for its
  // task. The lock has to be released before that, or the load would be waiting for the block and
  // the block for the load.
  std::future<void> load;
  std::future<void> change;
  {
    storage::Database other_program(file);
    runDbCommand(other_program, "BEGIN EXCLUSIVE");
    setState(context, StateSet::session, "b", "1");
    load = std::async(std::launch::async, [&] { loadStateFromDB(context); });
    await_console("loading state from DB...");
    change = std::async(std::launch::async, [&] { setState(context, StateSet::session, "c", "2"); });
    change.wait_for(100ms);  // Where it does not wait for the load, it is made meanwhile.
  }
  load.get();
  change.get();
  EXPECT_EQ(getState(context, StateSet::session, "c"), "2");
  EXPECT_EQ(getState(context, StateSet::session, "day"), "2");
  restart();
  EXPECT_EQ(getState(context, StateSet::session, "c"), "2");
}

TEST_F(State, AnotherComputerTakesOverWhatStillApplies) {
  EXPECT_EQ(fetchStateJSON(context), std::nullopt);
  set_durable_values("1");
  // A fresh directory has no file of its own, so it acts as a second computer. After the restart
  // the console is emptied and the takeover is asked for once more, which gives the output that is
  // compared.
  const auto take_over_in = [&](const char* directory) {
    stop();
    set_env("WAYHOUSE_DIRECTORY", directory);
    restart();
    console();
    return fetchStateJSON(context).value_or("") + " ";
  };
  EXPECT_EQ(take_over_in("second"), R"(["account","skills","ascension flags","day flags"] )");
  EXPECT_EQ(console(),
            "server settings are recent (0,Nothing)\nloading character state\nloading ascension state\n"
            "loading day state\nstoring loaded settings.\n");
  restart();
  EXPECT_EQ(durable_values(), "111");

  // No page is needed to make the change known, as the restart begins without a status. The day
  // set is filed under 1-1 and no longer applies; after the ascension, the character set alone
  // does.
  game.change("Hero", [](auto& hero) { ++hero.day; });
  EXPECT_EQ(take_over_in("third"), R"(["account","skills","ascension flags"] )");
  EXPECT_EQ(durable_values(), "11-");
  game.change("Hero", [](auto& hero) { ++hero.ascensions; });
  EXPECT_EQ(take_over_in("fourth"), R"(["account","skills"] )");
  EXPECT_EQ(durable_values(), "1--");
}

// A takeover replaces the sets instead of merging into them. A leftover in the tables would come
// back at the next start, though memory had dropped it.
TEST_F(State, ATakeoverRemovesWhatTheCopyLacksFromTheTablesToo) {
  set_durable_values("1");
  const auto copy_without = game.character("Hero").action_bar;
  for (const auto set : {character, ascension, day}) setState(context, set, "local", "x");
  meanwhile([&](auto& hero) {
    hero.turns_played = 9;
    hero.action_bar = base::replace_all(copy_without, R"("turnsplayed":"0")", R"("turnsplayed":"9")");
  });
  EXPECT_EQ(fetchStateJSON(context), R"(["account","skills","ascension flags","day flags"])");
  stop();
  // The character table has no marker row either: the copy brings none, and ours goes with the
  // replaced set.
  EXPECT_THAT(stored("name"), ElementsAre("v", "v", "v"));
  start();
  load_state();
  EXPECT_EQ(durable_values(), "111");
  for (const auto set : {character, ascension, day}) EXPECT_EQ(getState(context, set, "local"), std::nullopt);
}

// The state in memory can lag behind the game's day. Uploads and writes have to be filed under the
// key of the loaded state, not under that of the newest status, or yesterday's day variables would
// pass for today's.
TEST_F(State, SetsAreNeverFiledUnderALaterDayOrAscension) {
  set_durable_values("1");
  meanwhile([](auto& hero) { ++hero.day; });
  uploadStateJSON(context);
  restart();
  fetchStateJSON(context);
  EXPECT_EQ(durable_values(), "11-");

  setState(context, day, "v", "2");
  game.change("Hero", [](auto& hero) { ++hero.day; });  // It is the takeover's own fetch that brings the news.
  fetchStateJSON(context);
  restart();
  EXPECT_EQ(durable_values(), "11-");

  meanwhile([](auto& hero) { ++hero.ascensions; });
  // The loaded state still belongs to the old ascension, so this change and its upload are filed
  // there.
  setState(context, day, "other", "x");
  restart();
  fetchStateJSON(context);
  EXPECT_EQ(durable_values(), "1--");
}

TEST_F(State, ARefusalOfTheStoreIsAFailure) {
  for (const std::string refused : {"fetch", "set"}) {
    // Captured by copy, since the route can still be asked after this round of the loop has ended.
    server.route("/actionbar.php", [=, this](const auto& asked) {
      return asked.param("action") == refused ? standin::answer(503, R"({"error":"busy"})") : game.handle(asked);
    });
    EXPECT_THAT(failure_of([&] { setState(context, day, "v", "1"); }), HasSubstr("status 503")) << refused;
    EXPECT_EQ(game.character("Hero").action_bar, standin::Character().action_bar) << refused;
  }
}

// Equal turns count as recent, so the copy wins the tie and replaces the value that was altered in
// the file.
TEST_F(State, ACopyFromTheTurnOfTheLastChangeIsTakenOver) {
  meanwhile([](auto& hero) { hero.turns_played = 9; });
  set_durable_values("1");
  restart();
  query(file, "UPDATE day_1_1 SET value = 'local'");
  restart();
  fetchStateJSON(context);
  EXPECT_THAT(console(), HasSubstr("server settings are recent (9,Just \"9\")"));
  EXPECT_EQ(durable_values(), "111");
}

TEST_F(State, WritesThatMeetALockAreMadeBeforeTheNextLoad) {
  storage::Database other_program(file);
  // An open read transaction is enough to keep others from committing, but it does not stop them
  // from reading.
  for (const auto* sql : {"BEGIN", "SELECT * FROM sqlite_master"}) runDbCommand(other_program, sql);
  setState(context, character, "v", "1");
  auto takeover = std::async([&] { storeLoadedSettings(context, {{ascension, {{"v", "2"}}}}); });
  // The waiter is told of the failure, yet the values are not given up: after the lock ends, the
  // load below finds the ascension's 2 in the file.
  EXPECT_THAT(failure_of([&] { takeover.get(); }), HasSubstr("database is locked"));
  runDbCommand(other_program, "COMMIT");
  // The new day forces the sets to be read from the file, which shows that the delayed writes were
  // made before the read.
  meanwhile([](auto& hero) { ++hero.day; });
  load_state();
  EXPECT_EQ(durable_values(), "12-");
}

TEST_F(State, AWriteThatCanNeverBeMadeIsReportedAndDroppedAndHoldsUpNoLoad) {
  for (const std::string unwritable : {file, "home/state"}) {
    {
      const Unwritable nobody_may_write(unwritable);
      restart();
      setState(context, StateSet::session, "lost", unwritable);
      auto& cell = context.sessionData().stateRef;
      // Without a state in memory the next load has to read the file, so "lost" cannot come from
      // memory. The load must neither hang on the hopeless write nor find its value.
      cell.replace(session::StateCell::Writing(cell), nullptr);
      load_state();
      EXPECT_EQ(getState(context, StateSet::session, "lost"), std::nullopt);
    }
    EXPECT_THAT(console(), HasSubstr("db action failed: SQLite error"));
    restart();  // A file that was opened as read-only stays so.
    setState(context, StateSet::session, "kept", unwritable);
    restart();
    EXPECT_EQ(getState(context, StateSet::session, "lost"), std::nullopt);
    EXPECT_EQ(getState(context, StateSet::session, "kept"), unwritable);
  }
}

// A missing file is written anew from memory with the next write. A different file in its place is
// respected: only the changed variable is added to it.
TEST_F(State, AFileThatVanishesTakesNothingWithItButOneThatIsRestoredCounts) {
  set_durable_values("1");
  restart();
  std::filesystem::copy(file, "backup");
  std::filesystem::remove(file);
  setState(context, day, "v", "2");
  restart();
  EXPECT_EQ(durable_values(), "112");
  // Takes the place of the file while the proxy still runs, so the proxy has to notice that the
  // path now leads to another file.
  std::filesystem::rename("backup", file);
  setState(context, ascension, "v", "3");
  stop();
  // The day's 1 is the backup's value; memory with its 2 does not overwrite it.
  EXPECT_THAT(stored("value", "WHERE name = 'v'"), ElementsAre("1", "3", "1"));
  // Memory still had the day's 2, and so has the copy, from the turn of the last change: a restart takes it over.
  start();
  load_state();
  EXPECT_EQ(durable_values(), "132");
}

TEST_F(State, AVanishedFileIsPutBackWholeWithTheNextWriteOrAtTheStop) {
  const auto session_table = "session_1_1_" + *session::getSessionId(cookie);
  setState(context, day, "fight.f", "1");
  setState(context, StateSet::session, "s", "1");
  // Keeps x off the server, and the session variable and the fight variable are not uploaded by
  // themselves, so the file has to be restored from memory.
  server.route("/actionbar.php", standin::answer(503, "{}"));
  failure_of([&] { setState(context, day, "x", "1"); });
  server.restore("/actionbar.php");
  askStateDb(context, getApiInfo(context), [](storage::Database&) {});
  // No write follows, so it is the stop that has to put the file back.
  std::filesystem::remove(file);
  restart();
  const auto all_there = [&] {
    EXPECT_EQ(getState(context, day, "fight.f"), "1");
    EXPECT_EQ(getState(context, day, "x"), "1");
    EXPECT_EQ(getState(context, StateSet::session, "s"), "1");
  };
  all_there();
  std::filesystem::remove(file);
  setState(context, StateSet::session, "t", "2");
  askStateDb(context, getApiInfo(context), [](storage::Database&) {});
  // The session table lists s and t but not the pwd or the day, which a load supplies and does not
  // store.
  EXPECT_THAT(query(file, "SELECT name FROM day_1_1 UNION ALL SELECT name FROM " + session_table),
              ElementsAre("fight.f", "x", "s", "t"));
  restart();
  all_there();
}

// The upload succeeds while the file cannot grow, so the copy is ahead of the file. The restart
// has to take the 2 from the copy, and a later upload for another set must not send the old 1.
TEST_F(State, WritesGivenUpOnAFullDiskAreTakenBackFromTheCopyAfterARestart) {
  set_durable_values("1");
  restart();
  {
    const NearlyFullDisk disk(1);
    setState(context, day, "v", "2");
    stop();
  }
  EXPECT_THAT(query(file, "SELECT value FROM day_1_1 WHERE name = 'v'"), ElementsAre("1"));
  start();
  load_state();
  EXPECT_EQ(durable_values(), "112");
  setState(context, ascension, "w", "x");
  EXPECT_THAT(game.character("Hero").action_bar,
              HasSubstr(R"("day":{"ascension-day":"1-1","state":"fromList [(\"v\",\"2\")]"})"));
}

// The facts fill gaps and overwrite nothing: the value that was set for "character" stays, and the
// other three are added.
TEST_F(State, ALoadSuppliesTheSessionFactsThatAreMissing) {
  setState(context, StateSet::session, "character", "my own");
  restart();
  EXPECT_THAT(getLoadedState(context)->stateMaps[StateSet::session],
              ElementsAre(Pair("ascension number", "1"), Pair("character", "my own"), Pair("day", "1"),
                          Pair("pwd", standin::Game::pwd)));
}

// Without a timestamp the copy cannot be ranked, so it is not taken over. It must not be
// overwritten either, as this computer has nothing to put in its place.
TEST_F(State, ACopyWithoutATurnCountIsNotReplacedByTheEmptyStateOfANewComputer) {
  const auto copy = R"({"wayhouse state":{"character":{"name":"Hero","state":"fromList [(\"setting\",\"mine\")]"},)"
                    R"("ascension":{"ascension":"1","state":"fromList [(\"k\",\"kept\")]"},)"
                    R"("day":{"ascension-day":"1-1","state":"fromList []"}}})"s;
  // A computer with no state of its own.
  stop();
  set_env("WAYHOUSE_DIRECTORY", "new");
  game.change("Hero", [&](auto& hero) { hero.action_bar = copy; });
  restart();
  EXPECT_THAT(console(), HasSubstr("no turnsplayed timestamp for server settings"));
  EXPECT_EQ(getState(context, ascension, "k"), std::nullopt);
  EXPECT_EQ(game.character("Hero").action_bar, copy);
}

TEST_F(State, AForeignOrMalformedCopyChangesNothing) {
  set_durable_values("1");
  const auto load = [&](const std::string& document) {
    return loadStateJSON(context, text::parse_json(document).value(), CopyLedger::Lock(CopyLedger::of(context)));
  };
  // Ends with a comma so that further members can follow; the strings added to it close the
  // object.
  const std::string stamp = R"({"timestamp":{"turnsplayed":"1"},)";
  // A copy without a timestamp and one of another character are no errors, they just bring
  // nothing. Names are compared with regard to case, so hero is not Hero.
  EXPECT_EQ(load("{}"), R"(["Nothing"])");
  EXPECT_EQ(load(stamp + R"("character":{"name":"hero"}})"), R"(["Nothing"])");
  for (const auto& bad :
       {"[]"s, stamp + R"("extra":1})", R"({"timestamp":{"turnsplayed":"x"}})"s,
        stamp + R"("character":{"name":"Hero","state":"fromList []"},"ascension":{"ascension":"1","state":"?"}})"}) {
    EXPECT_THAT(failure_of([&] { load(bad); }), HasSubstr("malformed")) << bad;
  }
  EXPECT_EQ(durable_values(), "111");
}

TEST_F(State, AFailingDatabaseActionReachesItsWaiterAndIsRolledBack) {
  set_durable_values("1");
  askStateDb(context, getApiInfo(context), [](storage::Database&) {});  // The writes have made the day's table.
  query(file,
        "CREATE TRIGGER refuse BEFORE INSERT ON day_1_1 WHEN new.name = 'x' BEGIN SELECT raise(ABORT, 'refused'); END");
  // The empty character set is stored first and would remove v. The trigger then refuses x, and
  // the whole action has to be undone, not just its last step.
  EXPECT_THAT(failure_of([&] { storeLoadedSettings(context, {{character, {}}, {day, {{"x", ""}}}}); }),
              HasSubstr("refused"));
  setState(context, StateSet::session, "later", "kept");
  restart();
  EXPECT_EQ(durable_values(), "111");
  EXPECT_EQ(getState(context, StateSet::session, "later"), "kept");

  // A table made this way has no constraints, so it can hold the NULL that makes the load fail.
  query(file, "CREATE TABLE day_1_2 AS SELECT 'a' AS name, NULL AS value");
  meanwhile([](auto& hero) { ++hero.day; });
  EXPECT_EQ(failure_of([&] { load_state(); }), R"(InternalError "Error loading state from database")");
  // The failed load leaves the state of the old day in memory, still complete.
  EXPECT_EQ(durable_values(), "111");
}

// The action is held up by the other program's lock rather than failing at once, and it goes
// through when that ends.
TEST_F(State, StoringWaitsForAnotherProgramsWrite) {
  storage::Database other_program(file);
  runDbCommand(other_program, "BEGIN IMMEDIATE");
  auto stored = std::async([&] { storeLoadedSettings(context, {{day, {{"v", "1"}}}}); });
  EXPECT_EQ(stored.wait_for(100ms), std::future_status::timeout);
  runDbCommand(other_program, "ROLLBACK");
  stored.get();
  EXPECT_THAT(query(file, "SELECT value FROM day_1_1"), ElementsAre("1"));
}

TEST_F(State, ConcurrentWritersLoseNothing) {
  server.forget_requests();
  {
    std::vector<std::jthread> writers;
    // The block ends by joining the jthreads, so the checks see finished writers.
    for (int writer = 0; writer < 4; ++writer) {
      writers.emplace_back([this, writer] {
        for (int i = 0; i < 10; ++i) {
          setState(context, day, fmt::format("{}.{}", writer, i), "x");
          setState(context, day, "contested", std::to_string(writer));
        }
      });
    }
  }
  const auto in_memory = getLoadedState(context)->stateMaps[day];
  // Four writers with ten names of their own make 40, and "contested" is one more.
  EXPECT_THAT(in_memory, SizeIs(41));
  EXPECT_THAT(game.character("Hero").action_bar, HasSubstr(text::write_json({base::show(in_memory)})));
  std::string actions;
  for (const auto& asked : server.requests("/actionbar.php")) actions += asked.param("action") + " ";
  // 40 rounds with two changes make 80 uploads. A fetch is followed by its own set with nothing
  // between, so one upload cannot overwrite what another has just stored.
  EXPECT_THAT(actions, MatchesRegex("(fetch set ){80}"));
  restart();
  EXPECT_EQ(getLoadedState(context)->stateMaps[day], in_memory);
}

// Taking over the copy ends the debt, so the remade change needs another protection when its
// upload fails: it is marked with turn 5, which beats the copy's turn 0 at the next start.
TEST_F(State, OwedChangesMadeAgainOnATakenCopyWinOverItThoughTheirUploadFails) {
  set_durable_values("1");
  meanwhile([](auto& hero) { hero.turns_played = 5; });
  stop();
  start();
  server.route("/actionbar.php", standin::redirect("/fight.php"));
  load_state();
  EXPECT_THAT(failure_of([&] { setState(context, day, "v", "2"); }), HasSubstr("has not been taken over yet"));
  server.route("/actionbar.php", [&](const auto& asked) {
    return asked.param("action") == "set" ? standin::answer(503, "{}") : game.handle(asked);
  });
  // The failed upload does not fail the takeover. It still names the sets it took and leaves the
  // error on the console.
  EXPECT_EQ(fetchStateJSON(context), R"(["account","skills","ascension flags","day flags"])");
  EXPECT_THAT(console(), AllOf(HasSubstr("server settings are recent (0,Just \"0\")"),
                               HasSubstr("Error: Failed to store the settings on the server: ")));
  server.restore("/actionbar.php");
  // The copy of turn 0 lacks the change, which is of turn 5.
  restart();
  EXPECT_EQ(durable_values(), "112");
  EXPECT_THAT(game.character("Hero").action_bar, HasSubstr(R"(fromList [(\"v\",\"2\")])"));
}

// The fetch that begins the upload fails already, so no set can have reached the game. The note
// that the copy may be newer has to go, or the old copy would win over the 2. Where the set itself
// is answered with an error, the note has to stay.
TEST_F(State, AFailedUploadTakesBackTheNoteThatItWroteThatTheCopyIsNewer) {
  set_durable_values("1");
  meanwhile([](auto& hero) { hero.turns_played = 5; });
  server.route("/actionbar.php", standin::answer(503, "{}"));  // Nothing has reached the copy.
  {
    storage::Database other_program(file);
    runDbCommand(other_program, "BEGIN EXCLUSIVE");
    // Its writes wait for the lock, so the upload notes that the copy may be newer than the file.
    EXPECT_THAT(failure_of([&] { setState(context, day, "v", "2"); }), HasSubstr("status 503"));
  }
  server.restore("/actionbar.php");
  restart();
  EXPECT_THAT(console(), HasSubstr("server settings are old (0,Just \"5\")"));
  EXPECT_EQ(durable_values(), "112");
  EXPECT_THAT(game.character("Hero").action_bar, HasSubstr(R"(fromList [(\"v\",\"2\")])"));
}

// The first change is uploaded while its write waits, so the copy is ahead for a moment. When the
// lock ends the write catches up and the note has to end with it; otherwise the copy's 1 would
// undo the later 2.
TEST_F(State, ANoteThatTheCopyIsNewerEndsWithTheWritesBehindItsSuccessfulUpload) {
  {
    storage::Database other_program(file);
    runDbCommand(other_program, "BEGIN EXCLUSIVE");
    setState(context, day, "v", "1");  // Noted as newer than the file, until the writes behind the upload are made.
  }
  meanwhile([](auto& hero) { hero.turns_played = 5; });
  server.route("/actionbar.php", [&](const auto& asked) {
    return asked.param("action") == "set" ? standin::answer(503, "{}") : game.handle(asked);
  });
  EXPECT_THAT(failure_of([&] { setState(context, day, "v", "2"); }), HasSubstr("status 503"));
  server.restore("/actionbar.php");
  // The note has ended, so the later change wins.
  restart();
  EXPECT_THAT(console(), HasSubstr("server settings are old (0,Just \"5\")"));
  EXPECT_EQ(getState(context, day, "v"), "2");
}

// Turn 9 against 0 makes the copy recent, but it is another character's, so nothing in it is used
// and ours is to replace it. As that upload is refused at first, the mark has to remember that it
// is still due.
TEST_F(State, ARecentCopyOfAnotherCharacterIsReplacedByOursAndOursIsAheadUntilThatSucceeds) {
  set_durable_values("1");
  const auto other =
      std::string(R"({"wayhouse state":{"character":{"name":"Other","state":"fromList [(\"v\",\"x\")]"},)"
                  R"("ascension":{"ascension":"1","state":"fromList [(\"v\",\"x\")]"},)"
                  R"("day":{"ascension-day":"1-1","state":"fromList [(\"v\",\"x\")]"},)"
                  R"("timestamp":{"turnsplayed":"9"}}})");
  meanwhile([&](auto& hero) { hero.turns_played = 9, hero.action_bar = other; });
  server.route("/actionbar.php", [&](const auto& asked) {
    return asked.param("action") == "set" ? standin::answer(503, "{}") : game.handle(asked);
  });
  restart();
  EXPECT_THAT(console(), AllOf(HasSubstr("server settings are recent (9,Just \"0\")"),
                               HasSubstr("Error: Failed to store the settings on the server: ")));
  EXPECT_EQ(durable_values(), "111");
  server.restore("/actionbar.php");
  // Where the store has lost the copy meanwhile, only the mark that ours is ahead has ours uploaded.
  for (const auto& store : {"{}"s, other}) {
    game.change("Hero", [&](auto& hero) { hero.action_bar = store; });
    restart();
    EXPECT_THAT(game.character("Hero").action_bar,
                AllOf(HasSubstr(R"("name":"Hero")"),
                      HasSubstr(R"("day":{"ascension-day":"1-1","state":"fromList [(\"v\",\"1\")]"})")))
        << store;
  }
  // That upload has ended the mark.
  game.change("Hero", [](auto& hero) { hero.action_bar = "{}"; });
  const auto sent = uploads();
  restart();
  EXPECT_EQ(uploads(), sent);
}

// What the unreadable copy held cannot be compared, so ours is marked as ahead. The mark shows its
// effect when the store is empty, as an empty store alone does not lead to an upload.
TEST_F(State, AnUnreadableCopyLeavesOursAheadSoThatATakeoverWithoutACopyUploadsIt) {
  set_durable_values("1");
  meanwhile([](auto& hero) { hero.action_bar = R"({"wayhouse state":{"timestamp":{"turnsplayed":"x"}}})"; });
  restart();
  EXPECT_THAT(console(), HasSubstr("the state stored on the server is malformed"));
  game.change("Hero", [](auto& hero) { hero.action_bar = "{}"; });  // The game has dropped it.
  restart();
  EXPECT_THAT(game.character("Hero").action_bar, HasSubstr(R"(fromList [(\"v\",\"1\")])"));
}

// Fight variables are owed so that the takeover does not undo them, but they are no reason to
// upload. The unset of fight.f and the value of fight.g are made again on the copy, and the number
// of uploads stays the same.
TEST_F(State, ATakeoverOwedOnlyForChangesOfFightVariablesUploadsNothing) {
  set_durable_values("1");
  stop();
  start();
  server.route("/actionbar.php", standin::redirect("/fight.php"));
  load_state();
  setState(context, day, "fight.f", "1");
  unsetState(context, day, "fight.f");
  setState(context, day, "fight.g", "2");
  server.restore("/actionbar.php");
  const auto sent = uploads();
  EXPECT_EQ(fetchStateJSON(context), R"(["account","skills","ascension flags","day flags"])");
  EXPECT_EQ(uploads(), sent);
  EXPECT_EQ(getState(context, day, "fight.g"), "2");
  EXPECT_EQ(durable_values(), "111");
}

// Until the new file has been filled from memory, it must not count as the character's file. If it
// did, its loss would leave a file with nothing but t.
TEST_F(State, AFileThatTookThePlaceOfAVanishedOneAndVanishesBeforeItIsRestoredLeavesTheOldValues) {
  // Values that no copy on the game server brings back.
  setState(context, day, "fight.f", "1");
  setState(context, StateSet::session, "s", "1");
  askStateDb(context, getApiInfo(context), [](storage::Database&) {});
  std::filesystem::remove(file);
  {
    const NearlyFullDisk disk(1);  // The file made in its place cannot be restored yet.
    setState(context, StateSet::session, "t", "2");
    // False says that writes are still waiting. The removal below succeeds, which proves that a
    // new file had already been made at the path.
    EXPECT_FALSE(makeStateWrites(context, getApiInfo(context)));
    EXPECT_TRUE(std::filesystem::remove(file));
  }
  restart();
  EXPECT_EQ(getState(context, day, "fight.f"), "1");
  EXPECT_EQ(getState(context, StateSet::session, "s"), "1");
  EXPECT_EQ(getState(context, StateSet::session, "t"), "2");
}

}  // namespace
}  // namespace wayhouse::state
