#include <fcntl.h>
#include <unistd.h>

#include "base/strings.h"
#include "platform/files.h"
#include "server/proxy_server.h"
#include "storage/database.h"
#include "support/proxy.h"

namespace wayhouse {
namespace {

/// The server as a library, for what needs other options than the program's. It also shows the leak check a whole run.
class InProcess : public Proxy {
 protected:
  void serve(const http::Options& options, std::chrono::milliseconds grace = 30s) {
    server.emplace(port, stop_signal, options);
    running = std::jthread([this, grace] { server->runproxyserver(grace); });
    await_service();
  }

  void TearDown() override { stop_signal.set(); }

  platform::Event stop_signal;
  std::optional<server::ProxyServer> server;
  std::jthread running;
};

TEST_F(InProcess, APasswordGoesOverTlsAndIntoNoLog) {
  const auto certificate = standin::make_certificate("IP:127.0.0.1");
  const standin::Server secure(game.handler(), {.tls = certificate});
  platform::write_file("trusted.pem", certificate.certificate);
  set_env("SSL_CERT_FILE", "trusted.pem");
  serve({.tls_port = secure.port()});

  EXPECT_THAT(log_in("Hero", "hunter2").head,
              StartsWith("HTTP/1.1 302 \r\nSet-Cookie: PHPSESSID=secret1; path=/\r\nLocation: game.php\r\n"));
  EXPECT_THAT(get("/game.php"), HasSubstr("Hero, ascension 1"));
  ASSERT_THAT(secure.requests(), SizeIs(1));
  EXPECT_EQ(secure.requests()[0].body, "loginname=Hero&password=hunter2");
  for (const auto& plain : game_server->requests()) EXPECT_THAT(plain.body, Not(HasSubstr("hunter2")));
  stop_signal.set();
  running.join();
  EXPECT_THAT(console(), HasSubstr("Logging in over https...\nposting https login!\nresponse: " + game_server->url() +
                                   "/login.php | [(\"Set-Cookie\",\"***\")]\nresponse: \n"));
  EXPECT_EQ(lines_of("files-downloaded.txt").at(0),
            R"("proxy:/login.php"  Just [("loginname","Hero"),("password","***")])");
}

TEST_F(InProcess, SilenceOnEitherSideEndsWithAnError) {
  serve({.silence_limit = 1s});
  log_in();
  auto unused = connect();
  auto half_a_request = connect();
  half_a_request.send("GET /game", 30s);
  game_server->route("/stalls.php", standin::Reply{.delay = 1h});
  EXPECT_THAT(
      get("/stalls.php"),
      HasSubstr("Network connection error while loading /stalls.php (exception: receive: Connection timed out)"));
  EXPECT_THAT(get("/game.php"), HasSubstr("The Doorstep"));
  std::array<char, 1> buffer{};
  EXPECT_EQ(unused.receive(buffer, 30s) + half_a_request.receive(buffer, 30s), 0);
  EXPECT_THAT(console(), MatchesRegex("(.*recverror ErrorMisc [^\n]*timed out.*){2}"));
}

TEST_F(InProcess, AStuckPageDoesNotKeepEarlierRowsFromBeingWritten) {
  serve({}, 200ms);
  log_in();
  get("/game.php");
  ASSERT_TRUE(eventually([&] { return base::contains(console(), "opening log db"); }));
  game_server->route("/stuck.php", standin::Reply{.delay = 1h});
  auto browser = connect();
  browser.send(request("/stuck.php"), 30s);
  ASSERT_TRUE(eventually([&] { return !game_server->requests("/stuck.php").empty(); }));
  stop_signal.set();
  running.join();
  EXPECT_THAT(query(log_file, "SELECT requestedurl FROM pageloads"), ElementsAre("/game.php"));
}

TEST_F(InProcess, AStopWaitsWhileTheGameAnswersAndAStuckPageCostsOnlyItsOwnRow) {
  // Under another name of the game's host, it is followed off the session's connection, in front of no other page.
  game_server->route("/away.php", standin::redirect(fmt::format("http://localhost:{}/stuck.php", game_server->port())));
  game_server->route("/stuck.php", standin::Reply{.delay = 1h});
  game_server->route("/slow.php", standin::Reply{.bytes = standin::page("").bytes, .delay = 50ms});
  for (const bool stuck_in_front : {true, false}) {
    SCOPED_TRACE(stuck_in_front ? "a stuck page in front" : "none stuck");
    std::filesystem::remove_all("home");
    write_script("intercept", fmt::format(R"({} for n = 1, 60 do async_submit_page('GET', '/slow.php') end
                                             return 'sent', '/')",
                                          stuck_in_front ? "async_submit_page('GET', '/away.php')" : ""));
    platform::Event stop;
    server::ProxyServer proxy(port, stop, {});
    std::jthread serving([&] { proxy.runproxyserver(2s); });
    await_service();
    log_in();
    EXPECT_EQ(get("/game.php"), "sent");
    stop.set();
    serving.join();
    game_server->close_connections();
    EXPECT_THAT(query(log_file, "SELECT requestedurl, count(*) FROM pageloads GROUP BY 1"),
                ElementsAre("/slow.php|60"));
  }
}

TEST_F(InProcess, AScriptThatKeepsAskingTheGameDoesNotDrawOutAStop) {
  write_script("process-page", "for n = 1, math.huge do get_raw_charpane_text() set_state('day', 'n', n) end");
  serve({}, 200ms);
  log_in();
  auto browser = connect();
  browser.send(request("/game.php"), 30s);
  ASSERT_TRUE(eventually([&] { return !game_server->requests("/charpane.php").empty(); }));
  // The script's writes fail once the stop has closed the databases, which ends it.
  stop_signal.set();
  await_console("The database has been closed");
  game_server->route("/charpane.php", standin::redirect("/login.php"));  // Or else this does.
}

/// While it lives, the process has no descriptor left.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    ::getrlimit(RLIMIT_NOFILE, &old_limit_);
    const rlimit limit{Footprint::of().descriptors + 16, old_limit_.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (int filler; (filler = ::open("/dev/null", O_RDONLY)) >= 0;) fillers_.push_back(filler);
  }
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  ~NoDescriptorLeft() {
    for (const int filler : fillers_) ::close(filler);
    ::setrlimit(RLIMIT_NOFILE, &old_limit_);
  }

 private:
  rlimit old_limit_{};
  std::vector<int> fillers_;
};

TEST_F(InProcess, WhileNoDescriptorIsLeftAcceptErrorsArePrintedOnceASecond) {
  // The server outlives the test's body.
  static std::atomic<int> readings = 0;
  static std::atomic<int> seconds = 0;
  serve({.clock = [] { return ++readings, base::UtcTime(std::chrono::seconds(seconds)); }});
  // A thread that waits in accept() holds a descriptor for the connection to come, so it takes several to use them up.
  const auto address = platform::resolve_host("127.0.0.1")->front();
  std::vector<platform::Socket> browsers;
  for (int count = 0; count < 16; ++count) browsers.push_back(platform::newTCPSocket());
  {
    const NoDescriptorLeft none_left;
    for (auto& browser : browsers) browser.connect(address, port, 30s);
    for (int second = 0; second < 2; ++second) {
      const int seen = readings;
      ASSERT_TRUE(eventually([&] { return readings > seen + 10; }));
      ++seconds;
    }
  }
  browsers.clear();
  const auto printed = console();
  EXPECT_EQ(std::ranges::count(base::split(printed, '\n'), "accept error: accept: Too many open files"), 2);
  EXPECT_EQ(get("/wayhouse-test"), "Wayhouse is alive.");
}

TEST_F(InProcess, AFullDiskOrALockAtANewDayOrALoginCostsNoPageItsRow) {
  game_server->route("/n.php", [](const auto& asked) { return standin::page(asked.param("n")); });
  write_script("process-page", "return input.text .. ' ' .. can_read_state()");
  struct Play {
    std::string directory;
    bool full_disk;        ///< Or else another program holds the state database locked.
    bool login;            ///< Or else a new day begins.
    bool change = false;   ///< One that is kept meanwhile, so that the new day's state cannot be read.
    std::string readable;  ///< Whether the fifth and the sixth page could read the state.
  };
  // The last one leaves a copy on the game server, which the others' logins would wait to take over.
  const Play plays[]{
      {.directory = "full-day", .full_disk = true, .login = false, .readable = "yy"},
      {.directory = "full-login", .full_disk = true, .login = true, .readable = "yy"},
      {.directory = "locked-day", .full_disk = false, .login = false, .readable = "yy"},
      {.directory = "locked-login", .full_disk = false, .login = true, .readable = "yy"},
      {.directory = "full-changed-day", .full_disk = true, .login = false, .change = true, .readable = "nn"}};
  for (const auto& play : plays) {
    set_env("WAYHOUSE_DIRECTORY", play.directory);
    const auto state_file = play.directory + "/state/character-Hero.state.sqlite3";
    platform::Event stop;
    server::ProxyServer proxy(port, stop, {});
    std::jthread running([&] { proxy.runproxyserver(30s); });
    await_service();
    log_in();
    /// Whether each could read the state.
    const auto play_pages = [&](int first, int last) {
      std::string readable;
      for (int n = first; n <= last; ++n) readable += get("/n.php?n=" + std::to_string(n)).substr(2, 1);
      return readable;
    };
    play_pages(1, 3);
    ASSERT_TRUE(eventually(
        [&] { return failure_of([&] { query(state_file, "SELECT * FROM character"); }) == "(no failure)"; }));
    {
      std::optional<NearlyFullDisk> full;
      std::optional<storage::Database> other_program;
      if (play.full_disk) {
        full.emplace(4096);
      } else {
        other_program.emplace(state_file);
        for (const auto* sql : {"BEGIN", "SELECT * FROM character"}) runDbCommand(*other_program, sql);
      }
      if (play.change) get("/custom-settings?" + pwd + "&action=set+state&stateset=day&name=v&value=kept");
      if (play.login) {
        log_in();
      } else {
        game.change("Hero", [](auto& hero) { ++hero.day; });
      }
      // The first page of a new day is still read with the last day's status.
      EXPECT_EQ(play_pages(4, 6).substr(1), play.readable) << play.directory;
    }
    EXPECT_EQ(play_pages(7, 8), "yy") << play.directory;
    stop.set();
    running.join();
    const auto log = play.directory + "/logs/raw/Hero-1.ascension-log.sqlite3";
    EXPECT_THAT(query(log, "SELECT substr(requestedurl, 10) FROM pageloads"),
                ElementsAre("1", "2", "3", "4", "5", "6", "7", "8"))
        << play.directory;
    if (play.change) {
      EXPECT_THAT(
          query(log, "SELECT stateafter FROM pageloads WHERE idx BETWEEN 4 AND 6"),
          ElementsAre(HasSubstr(R"(("v","kept"))"), HasSubstr(R"(("v","kept"))"), HasSubstr(R"(("v","kept"))")));
    }
  }
}

}  // namespace
}  // namespace wayhouse
