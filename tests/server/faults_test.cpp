#include <csignal>
#include <random>
#include <ranges>

#include <sys/resource.h>

#include "base/notation_reader.h"
#include "http/limits.h"
#include "platform/files.h"
#include "storage/database.h"
#include "support/proxy.h"

namespace wayhouse {
namespace {

class Faults : public Proxy {
 protected:
  void SetUp() override {
    game_server->route("/n.php",
                       [](const auto& request) { return standin::page(request.param("n") + std::string(5000, ' ')); });
    start();
    log_in();
  }

  /// Asks for numbered pages from 8 tabs until `total` have been asked for or the proxy is gone.
  /// Returns the URLs of those that were answered.
  std::vector<std::string> play_in_tabs(int total, const std::function<void()>& meanwhile = [] {}) {
    const auto tab = [&] {
      std::vector<std::string> answered;
      while (asked < total) {
        const auto n = std::to_string(++asked);
        const auto answer = send(request("/n.php?n=" + n));
        if (answer.head.empty() || base::contains(answer.body, "Wayhouse is stopping")) break;
        EXPECT_THAT(answer.body, StartsWith(n + " "));
        answered.push_back("/n.php?n=" + n);
      }
      return answered;
    };
    std::vector<std::future<std::vector<std::string>>> tabs;
    for (int i = 0; i < 8; ++i) tabs.push_back(std::async(std::launch::async, tab));
    meanwhile();
    std::vector<std::string> answered;
    for (auto& finished : tabs) std::ranges::move(finished.get(), std::back_inserter(answered));
    std::ranges::sort(answered);
    return answered;
  }

  void await_pages(int more) {
    EXPECT_TRUE(eventually([&, goal = asked + more] { return asked >= goal; }));
  }

  static std::vector<std::string> logged_urls() {
    return query(log_file, "SELECT requestedurl FROM pageloads ORDER BY 1");
  }
  Footprint footprint() const { return Footprint::of(std::to_string(program->id())); }
  double resident_mebibytes() const {
    const auto status = platform::read_file(fmt::format("/proc/{}/status", program->id()));
    return std::stod(status.substr(status.find("VmRSS:") + 6)) / 1024;
  }
  void expect_service() {
    EXPECT_THAT(get("/game.php"), AllOf(HasSubstr("The Doorstep"), Not(HasSubstr("color: red"))));
  }

  std::atomic<int> asked = 0;
};

TEST_F(Faults, EightTabsAndChatGetTheirOwnAnswersAndOneRowEach) {
  auto answered = play_in_tabs(5000, [&] {
    while (asked < 5000) ASSERT_EQ(get("/newchatmessages.php"), R"({"msgs":[]})");
  });
  EXPECT_GE(answered.size(), 5000);
  // Two pools of at most 16 idle threads, and a few threads and descriptors for two sessions and two databases.
  EXPECT_TRUE(eventually([&] { return footprint().threads < 50 && footprint().descriptors < 20; }));
  stop();
  EXPECT_TRUE(logged_urls() == answered);
  std::vector<std::string> in_game_order;
  for (const auto& request : game_server->requests("/n.php")) in_game_order.push_back("/n.php?n=" + request.param("n"));
  EXPECT_TRUE(query(log_file, "SELECT requestedurl FROM pageloads ORDER BY idx") == in_game_order);
}

TEST_F(Faults, SigtermUnderLoadLosesNoRow) {
  const auto unused_connection = connect();
  const auto answered = play_in_tabs(1'000'000, [&] {
    await_pages(300);
    stop();
  });
  EXPECT_EQ(logged_urls(), answered);
}

TEST_F(Faults, APageIsLoggedEvenIfTheNextClickLogsOut) {
  slow_api(20ms);
  write_script("intercept", "submit_page('GET', '/game.php') return submit_page('GET', '/logout.php')");
  get("/anything.php");
  stop();
  EXPECT_THAT(logged_urls(), ElementsAre("/game.php"));
}

TEST_F(Faults, SigkillAtAnyMomentLeavesEveryFileReadable) {
  write_script("process-page", "set_state('fight', 'last', input.query) return input.text");
  write_script("chat", "set_chat_state('last', input.query) return input.text");
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 6; ++round) {
    play_in_tabs(1'000'000, [&] {
      const std::jthread chat([&] {
        while (!get("/newchatmessages.php?" + std::to_string(asked)).empty()) {
        }
      });
      await_pages(20 + static_cast<int>(random() % 100));
      EXPECT_TRUE(eventually(
          [] { return platform::file_exists("home/state/chat-Hero.state") && platform::file_exists(log_file); }));
      program->signal(SIGKILL);
    });
    program->wait();
    EXPECT_TRUE(base::maybeRead<base::TextMap>(platform::read_file("home/state/chat-Hero.state")));
    start();
    expect_service();
    for (const auto* file : {log_file, "home/state/character-Hero.state.sqlite3"}) {
      EXPECT_THAT(query(file, "PRAGMA integrity_check"), ElementsAre("ok"));
    }
  }
}

TEST_F(Faults, TheGameResetsAConnectionOrGoesDownAndComesBack) {
  game_server->route("/reset.php",
                     standin::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nhalf", standin::Then::reset});
  EXPECT_THAT(get("/reset.php"),
              AllOf(HasSubstr("process-page.lua exception: Network connection error while loading /reset.php"),
                    EndsWith("{ Wayhouse page processing. }")));
  expect_service();
  ASSERT_TRUE(
      eventually([] { return platform::file_exists(log_file) && lines_of("http-log.txt").back().ends_with("json"); }));

  game_server.reset();
  EXPECT_THAT(get("/game.php"), HasSubstr("Connection refused"));
  EXPECT_THAT(get("/newchatmessages.php"),
              AllOf(StartsWith("Error:\n\nNetwork connection error"), HasSubstr("Connection refused")));
  game_server.emplace(game.handler(), standin::ServerOptions{.port = game_port.number()});
  expect_service();
  stop();
  EXPECT_THAT(logged_urls(), ElementsAre("/game.php", "/game.php"));
}

TEST_F(Faults, BrowsersThatHangUpSendRubbishOrSayNothingHarmNobody) {
  connect().send(request("/n.php?n=impatient"), 30s);
  connect().send(request("/form.php", "half=of+it").substr(0, 100), 30s);
  EXPECT_EQ(send(every_byte() + "\r\n\r\n").head, "");
  await_console("recverror ErrorParse");
  {
    std::vector<platform::Socket> silent;
    for (int i = 0; i < 200; ++i) silent.push_back(connect());
    expect_service();
  }
  EXPECT_TRUE(eventually([&] { return footprint().threads < 50 && footprint().descriptors < 20; }));
  stop();
  EXPECT_THAT(logged_urls(), ElementsAre("/game.php", "/n.php?n=impatient"));
  EXPECT_THAT(game_server->requests("/form.php"), IsEmpty());
}

TEST_F(Faults, RunningOutOfDescriptorsPasses) {
  rlimit limit{};
  ASSERT_EQ(::prlimit(program->id(), RLIMIT_NOFILE, nullptr, &limit), 0);
  const rlimit few{footprint().descriptors + 10, limit.rlim_max};
  ASSERT_EQ(::prlimit(program->id(), RLIMIT_NOFILE, &few, nullptr), 0);
  {
    std::vector<platform::Socket> silent;
    for (int i = 0; i < 20; ++i) silent.push_back(connect());
    await_console("accept error: accept: Too many open files");
    ASSERT_EQ(::prlimit(program->id(), RLIMIT_NOFILE, &limit, nullptr), 0);
  }
  expect_service();
}

/// What each of many connections sends before it says nothing more.
class FaultsNearTheDescriptorLimit : public Faults, public testing::WithParamInterface<std::string> {};

TEST_P(FaultsNearTheDescriptorLimit, ConnectionsThatSayNothingMoreMakeRoomOldestFirst) {
  // A quarter of them is kept for the rest, so 192 browser connections may be open.
  const rlimit few{256, 256};
  ASSERT_EQ(::prlimit(program->id(), RLIMIT_NOFILE, &few, nullptr), 0);
  std::vector<platform::Socket> silent;
  const auto closed = [&] { return std::ranges::count_if(silent, &platform::Socket::has_input); };
  const auto open = [&](int count) {
    for (int i = 0; i < count; ++i) silent.push_back(connect()), silent.back().send(GetParam(), 1s);
  };
  open(200);
  // Each would otherwise be given a minute.
  ASSERT_TRUE(eventually([&] { return closed() == 8; }));
  open(50);
  ASSERT_TRUE(eventually([&] { return closed() == 58; }));
  expect_service();
  EXPECT_TRUE(eventually([&] { return closed() == 59; }));
  EXPECT_TRUE(std::ranges::none_of(silent | std::views::drop(200), &platform::Socket::has_input));
  EXPECT_THAT(console(), Not(HasSubstr("accept error")));
}

INSTANTIATE_TEST_SUITE_P(Sent, FaultsNearTheDescriptorLimit, testing::Values("", "GET /game.php HTTP/1.1\r\nHost: a"),
                         [](const auto& sent) { return sent.param.empty() ? "Nothing" : "PartOfARequest"; });

TEST_F(Faults, BurstsOfFormsOfManyFieldsGiveTheirMemoryBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "The sanitizers keep what is freed.";
#endif
  // Small, but with as many fields as a request may have, the query's one included: they, more than its bytes, make
  // the cost of a form.
  std::string form = "f=x";
  for (std::size_t field = 2; field < http::max_form_fields; ++field) form += "&f=x";
  const auto before = resident_mebibytes();
  for (int burst = 0; burst < 3; ++burst) {
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 32; ++i)
      answers.push_back(std::async(std::launch::async, [&] { return send(request("/n.php?n=1", form)); }));
    for (auto& answer : answers) EXPECT_THAT(answer.get().body, StartsWith("1 "));
    EXPECT_TRUE(eventually([&] { return resident_mebibytes() < before + 100; })) << burst;
  }
}

TEST_F(Faults, ABurstOfFormsBelowTheLargeGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "The sanitizers keep what is freed.";
#endif
  // The most that is served without waiting for a turn: 1,023 fields in 64,361 bytes.
  std::string form = "f=" + std::string(59, 'x');
  for (int field = 1; field < 1'023; ++field) form += "&f=" + std::string(59, 'x');
  form.append(64'361 - form.size(), 'x');
  const auto before = resident_mebibytes();
  std::vector<std::future<Answer>> answers;
  for (int i = 0; i < 100; ++i)
    answers.push_back(std::async(std::launch::async, [&] { return send(request("/n.php?n=1", form)); }));
  for (auto& answer : answers) EXPECT_THAT(answer.get().body, StartsWith("1 "));
  EXPECT_TRUE(eventually([&] { return resident_mebibytes() < before + 100; }));
}

TEST_F(Faults, ABurstOfFormsBelowTheLargeGivesItsMemoryBackWhileLongRequestsGoOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "The sanitizers keep what is freed.";
#endif
  std::promise<void> released;
  game_server->route("/newchatmessages.php", [answer = released.get_future().share()](const auto&) {
    answer.wait();
    return standin::page(R"({"msgs":[]})");
  });
  std::string form = "f=" + std::string(59, 'x');
  for (int field = 1; field < 1'023; ++field) form += "&f=" + std::string(59, 'x');
  form.append(64'361 - form.size(), 'x');
  // Chat polls that the game holds are served until after the burst, more of them than a browser makes at once.
  const auto before = resident_mebibytes();
  std::vector<std::future<std::string>> chats;
  for (int i = 0; i < 8; ++i)
    chats.push_back(std::async(std::launch::async, [&] { return get("/newchatmessages.php"); }));
  std::vector<std::future<Answer>> answers;
  for (int i = 0; i < 400; ++i)
    answers.push_back(std::async(std::launch::async, [&] { return send(request("/game.php", form)); }));
  for (auto& answer : answers) EXPECT_THAT(answer.get().body, HasSubstr("The Doorstep"));
  EXPECT_TRUE(eventually([&] { return resident_mebibytes() < before + 100; })) << resident_mebibytes() - before;
  released.set_value();
  for (auto& chat : chats) EXPECT_EQ(chat.get(), R"({"msgs":[]})");
}

TEST_F(Faults, ALockedLogHoldsUpNoPageAndLosesNoRow) {
  expect_service();
  await_console("opening log db");
  ASSERT_TRUE(eventually([] { return failure_of([] { logged_urls().at(0); }) == "(no failure)"; }));
  {
    storage::Database other_program(log_file);
    runDbCommand(other_program, "BEGIN EXCLUSIVE");
    expect_service();
    await_console("database is locked");
    expect_service();
  }
  stop();
  EXPECT_THAT(logged_urls(), SizeIs(3));
}

TEST_F(Faults, ALogDirectoryThatCannotBeMadeIsReportedUntilItCan) {
  // The compression that the login started may make the directory anew until it has looked into it.
  ASSERT_TRUE(eventually([] {
    std::error_code ignored;
    std::filesystem::remove_all("home/logs", ignored);
    return failure_of([] { platform::write_file("home/logs", "in the way"); }) == "(no failure)";
  }));
  expect_service();
  EXPECT_TRUE(
      eventually([] { return base::contains(platform::read_file("../errors"), "home/logs/raw: Not a directory"); }));
  platform::remove_file("home/logs");
  expect_service();
  stop();
  EXPECT_THAT(logged_urls(), SizeIs(1));
}

TEST_F(Faults, DatabasesThatAreMovedReplacedOrDeletedAreOpenedAnew) {
  namespace fs = std::filesystem;
  const std::string state_file = "home/state/character-Hero.state.sqlite3";
  write_script("process-page", "set_state('fight', 'last', input.query) return input.text");
  const auto play = [&](const std::string& n) {
    get("/n.php?n=" + n);
    const auto holds = [&](const std::string& file, const char* sql) {
      std::string last;
      if (fs::exists(file)) failure_of([&] { last = query(file, sql).at(0); });
      return last.ends_with(n);
    };
    EXPECT_TRUE(eventually([&] {
      return holds(log_file, "SELECT requestedurl FROM pageloads ORDER BY idx DESC") &&
             holds(state_file, "SELECT value FROM day_1_1");
    })) << n;
  };
  play("first");
  for (const auto& file : {state_file, std::string(log_file)}) fs::rename(file, file + ".old");
  play("moved");
  for (const auto& file : {state_file, std::string(log_file)}) fs::rename(file + ".old", file);
  play("replaced");
  EXPECT_THAT(logged_urls(), ElementsAre("/n.php?n=first", "/n.php?n=replaced"));
  fs::remove_all("home");
  play("deleted");
}

/// Plays in which a script sets a day, an ascension and a fight variable, each of one character on its own computer.
class Plays : public Proxy {
 protected:
  void SetUp() override {
    for (const auto* path : {"/set.php", "/read.php"}) game_server->route(path, standin::page(""));
    write_script("automate", R"(
      if input.requestpath == '/read.php' then
        return get_state('day', 'd') .. ',' .. get_state('ascension', 'a') .. ',' .. get_state('fight', 'f')
      end
      if input.requestpath == '/set.php' then
        for _, set in ipairs({ 'fight', 'day', 'ascension' }) do
          pcall(set_state, set, set:sub(1, 1), input.requestquery:sub(4))
        end
      end
      return input.text)");
  }

  /// Starts the program on that computer, with the character logged in and its variables set to "before".
  void begin(const std::string& character) {
    name = character;
    set_env("WAYHOUSE_DIRECTORY", name + "-here");
    start();
    log_in(name);
    get("/set.php?v=before");
  }

  std::string read() const { return get("/read.php"); }

  std::string state_file() const { return name + "-here/state/character-" + name + ".state.sqlite3"; }

  /// What another computer takes over: the fight stays on this one.
  std::string taken_over_elsewhere() {
    stop();
    set_env("WAYHOUSE_DIRECTORY", name + "-there");
    start();
    log_in(name);
    const auto values = read();
    stop();
    return values.substr(0, values.rfind(','));
  }

  /// Until the last write of the upload before is in the file. Its set wrote the fight variable, which uploads
  /// nothing, first: so no write of that set waits any more.
  void await_upload_written() const {
    ASSERT_TRUE(eventually([&] {
      std::vector<std::string> ahead{"not read"};
      failure_of([&] { ahead = query(state_file(), "SELECT name FROM server_copy WHERE name = 'ahead'"); });
      return ahead.empty();
    }));
  }

  /// Takes the copy away unless `with_copy`, and logs in anew as a second session, which sets the variables to "x"
  /// while the store refuses their upload. Then the game hands back the first session's id at a login, while the store
  /// fails or not.
  void log_in_again_into_the_first_session(bool with_copy, bool store_fails) {
    if (!with_copy) remove_the_copy();
    const auto first = cookie;
    log_in(name);
    while_store_fails([this] { get("/set.php?v=x"); });
    game_server->route("/login.php", standin::redirect("game.php", {{"Set-Cookie", first + "; path=/"}}));
    const auto log_in_and_read = [this] {
      log_in(name);
      EXPECT_EQ(read(), "x,x,x") << name;
    };
    store_fails ? while_store_fails(log_in_and_read) : log_in_and_read();
    game_server->restore("/login.php");
  }

  void remove_the_copy() {
    game.change(name, [](auto& character) { character.action_bar = standin::Character().action_bar; });
  }

  std::string name;
  std::optional<SmallDisk> disk;  ///< For a row, under this computer's state directory.
};

TEST_F(Plays, EveryVariableThatAScriptSetReadsBackTheSameFromMemoryTheTablesAndAnotherComputer) {
  const struct {
    std::string character;
    std::function<void()> play;
    std::string in_memory;  ///< The day, ascension and fight variables, as the script reads them after the play.
  } plays[]{
      {.character = "login",
       .play = [this] { get("/set.php?v=x"), get("/adventure.php"), log_in(name); },
       .in_memory = "x,x,x"},
      {.character = "relogin", .play = [this] { get("/set.php?v=x"), log_in(name); }, .in_memory = "x,x,x"},
      {.character = "restart", .play = [this] { get("/set.php?v=x"), stop(), start(); }, .in_memory = "x,x,x"},
      {.character = "store",
       .play = [this] { while_store_fails([this] { get("/set.php?v=x"); }); },
       .in_memory = "x,x,x"},
      // A change whose table cannot be named, for want of a status, is made nowhere.
      {.character = "status",
       .play =
           [this] {
             game_server->route("/api.php", standin::answer(503, "busy"));
             get("/set.php?v=x");
             game_server->restore("/api.php");
           },
       .in_memory = "before,before,before"},
      {.character = "readonly",
       .play =
           [this] {
             const Unwritable nobody_may_write(state_file());
             get("/set.php?v=x");
           },
       .in_memory = "x,x,x"},
      {.character = "lock",
       .play =
           [this] {
             storage::Database other_program(state_file());
             runDbCommand(other_program, "BEGIN EXCLUSIVE");
             get("/set.php?v=x");
           },
       .in_memory = "x,x,x"},
      // The copy cannot be taken over during a fight, and the changes made meanwhile are made again on it.
      {.character = "fight",
       .play =
           [this] {
             stop();
             start();
             game_server->route("/actionbar.php", standin::redirect("/fight.php"));
             get("/set.php?v=x");
             game_server->restore("/actionbar.php");
           },
       .in_memory = "x,x,x"},
      // Its takeover waits for the tables of its session, which wait for the lock of a writer.
      {.character = "lockedlogin",
       .play =
           [this] {
             // The load of the login reads once no earlier write waits.
             await_upload_written();
             storage::Database other_program(state_file());
             runDbCommand(other_program, "BEGIN IMMEDIATE");
             log_in(name);
             get("/set.php?v=x");
           },
       .in_memory = "x,x,x"},
      // The copy that the login takes over is of the turn before the change that waits for room.
      {.character = "fulldisk",
       .play =
           [this] {
             stop();
             disk.emplace(name + "-here/state");
             start();
             get("/set.php?v=w");
             // A load that has to make a write first cannot on a full disk, and then no script may change the state.
             await_upload_written();
             disk->fill();
             get("/adventure.php");
             log_in(name);
             get("/set.php?v=x");
             disk->give_room();
           },
       .in_memory = "x,x,x"},
      // The copy has what a stop gives up, save the fight variable, which it does not carry; and the tables, which
      // are marked ahead by a failed upload before, do not win.
      {.character = "stoplocked",
       .play =
           [this] {
             while_store_fails([this] { get("/set.php?v=w"); });
             // The fight variable is written before the lock, which would otherwise keep it out as well.
             ASSERT_TRUE(eventually([&] {
               return query(state_file(), "SELECT value FROM day_1_1 WHERE name = 'fight.f'") ==
                      std::vector<std::string>{"w"};
             }));
             {
               storage::Database other_program(state_file());
               runDbCommand(other_program, "BEGIN EXCLUSIVE");
               get("/set.php?v=x");
               stop();
             }
             start();
           },
       .in_memory = "x,x,w"},
      {.character = "deleted",
       .play =
           [this] {
             while_store_fails([this] { get("/set.php?v=x"); });
             std::filesystem::remove(state_file());
             get("/adventure.php");
             stop();
             start();
           },
       .in_memory = "x,x,x"},
      // The other computer plays on and uploads while this one owes a takeover and changes the variables. Its copy
      // wins at the next takeover, save the fight variable, which stays ours.
      {.character = "second",
       .play =
           [this] {
             while_store_fails([this] {
               log_in(name);
               get("/set.php?v=x");
             });
             game.change(name, [](auto& character) {
               character.turns_played += 100;
               character.action_bar = base::replace_all(base::replace_all(character.action_bar, "before", "there"),
                                                        R"("turnsplayed":"0")", R"("turnsplayed":"100")");
             });
             log_in(name);
           },
       .in_memory = "there,there,x"},
      {.character = "samesession",
       .play = [this] { log_in_again_into_the_first_session(true, false); },
       .in_memory = "x,x,x"},
      {.character = "samesessionfails",
       .play = [this] { log_in_again_into_the_first_session(true, true); },
       .in_memory = "x,x,x"},
      {.character = "samesessionnocopy",
       .play = [this] { log_in_again_into_the_first_session(false, false); },
       .in_memory = "x,x,x"},
      {.character = "samesessionnocopyfails",
       .play = [this] { log_in_again_into_the_first_session(false, true); },
       .in_memory = "x,x,x"},
      // Nothing is taken from a copy without a turn count, and a computer with no state of its own leaves it as it is.
      {.character = "noturn",
       .play =
           [this] {
             stop();
             std::filesystem::remove_all(name + "-here");
             game.change(name, [](auto& character) {
               character.action_bar =
                   base::replace_all(character.action_bar, R"(,"timestamp":{"turnsplayed":"0"})", "");
             });
             const auto copy = game.character(name).action_bar;
             start();
             log_in(name);
             EXPECT_EQ(read(), ",,");
             EXPECT_EQ(game.character(name).action_bar, copy);
           },
       .in_memory = ",,"},
  };
  for (const auto& [character, play, in_memory] : plays) {
    begin(character);
    play();
    EXPECT_EQ(read(), in_memory) << character;
    stop();
    start();
    EXPECT_EQ(read(), in_memory) << character;
    EXPECT_EQ(taken_over_elsewhere(), in_memory.substr(0, in_memory.rfind(','))) << character;
    disk.reset();
  }
}

}  // namespace
}  // namespace wayhouse
