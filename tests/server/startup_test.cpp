#include <csignal>
#include <latch>

#include "platform/files.h"
#include "support/proxy.h"

namespace wayhouse {
namespace {

using Startup = Proxy;

TEST_F(Startup, AnswersThatItIsLoadingAndThenOpensTheBrowser) {
  std::latch download_may_end(1);
  // While this download is held, the program cannot finish loading, so the 503 answers below do
  // not depend on timing. The checks in between are EXPECTs, which let even a failing test reach
  // `count_down`.
  game_server->route("/faxbot/faxbot.xml", [&](const auto& request) {
    download_may_end.wait();
    return game.handle(request);
  });
  platform::write_file("xdg-open", "#!/bin/sh\necho \"opened $1\"\n");
  std::filesystem::permissions("xdg-open", std::filesystem::perms::owner_all);
  // This replaces the whole search path, so only the script above can be found as xdg-open. It
  // needs nothing else from the path, as `echo` is built into the shell.
  set_env("PATH", std::filesystem::current_path());
  set_env("WAYHOUSE_LAUNCH_BROWSER", "00");
  launch();
  const std::string plain_text = " \r\nContent-Type: text/plain; charset=UTF-8\r\nCache-Control: no-cache";
  for (const auto& bytes : {request("/wayhouse-test"), "rubbish\r\n\r\n"s}) {
    EXPECT_THAT(send(bytes), testing::FieldsAre("HTTP/1.1 503" + plain_text,
                                                "Error: Wayhouse is still loading data files. Try again in a minute."));
  }
  download_may_end.count_down();
  EXPECT_EQ(
      await_console("opened"),
      fmt::format("Starting...\nDownloading data files...\nData files updated.\nopened http://localhost:{}/\n", port));
  EXPECT_THAT(send(request("/wayhouse-test")), testing::FieldsAre("HTTP/1.1 200" + plain_text, "Wayhouse is alive."));
  stop();
  EXPECT_EQ(console(), "Done! (main finished)\n");
}

TEST_F(Startup, ServesWithoutScriptsDataFilesOrABrowser) {
  std::filesystem::remove_all("scripts");
  platform::write_file("cache", "in the way");
  set_env("PATH", "/nowhere");
  set_env("WAYHOUSE_LAUNCH_BROWSER", std::nullopt);
  start();
  EXPECT_THAT(await_console("Could not open the browser: "),
              AllOf(StartsWith("WARNING: Trying to start without required files in the \"scripts\" directory.\n"
                               "         Did you unzip the files correctly?\n"),
                    HasSubstr("Failed to update data files: ")));
  EXPECT_THAT(get("/"), HasSubstr("process-page.lua exception: scripts/process-page.lua: No such file"));
}

TEST_F(Startup, APageStartsTheDataUpdateOnceItIsDue) {
  start();
  // Drops what the start has printed, so that an earlier "Data files updated." cannot satisfy the
  // wait below.
  console();
  std::filesystem::remove_all("cache");
  get("/login.php");
  await_console("Data files updated.\n");
  EXPECT_TRUE(platform::file_exists("cache/data/items"));
}

TEST_F(Startup, ABadOrBusyPortIsAnError) {
  const auto busy = std::to_string(game_server->port());
  // 0 and 65536 lie just outside the valid ports 1 to 65535. A value that is no port is reported
  // under the variable's name, a taken port by its number.
  for (const auto& value : {"0"s, "65536"s, "eighty"s, busy}) {
    set_env("WAYHOUSE_PORT", value);
    EXPECT_EQ(Process({WAYHOUSE_PROGRAM}, "../errors").wait(), 1);
    EXPECT_THAT(console(),
                MatchesRegex("Starting...\nmainError: .*" + (value == busy ? "port " + busy : "WAYHOUSE_PORT") +
                             ".*\nDone! .main finished.\n"));
  }
}

TEST_F(Startup, ADirectoryThatCannotHoldTheHistoryIsAnError) {
  platform::write_file("home", "in the way");
  const struct {
    std::string directory;
    std::string failure;
  } cases[]{{"home", "home/: home/logs: Not a directory"},
            {"/proc/wayhouse", "/proc/wayhouse/: /proc/wayhouse: No such file or directory"}};
  for (const auto& [directory, failure] : cases) {
    set_env("WAYHOUSE_DIRECTORY", directory);
    EXPECT_EQ(Process({WAYHOUSE_PROGRAM}, "../errors").wait(), 1);
    EXPECT_EQ(console(), "Starting...\nmainError: user error (cannot keep the logs and the state in " + failure +
                             ")\nDone! (main finished)\n");
  }
}

TEST_F(Startup, ASecondSignalDoesNotWaitForAStuckPage) {
  start();
  game_server->route("/stuck.php", standin::Reply{.delay = 1h});
  auto browser = connect();
  browser.send(request("/stuck.php"), 30s);
  ASSERT_TRUE(eventually([&] { return !game_server->requests("/stuck.php").empty(); }));
  program->signal(SIGINT);
  // Standard signals do not queue, so the second must wait until the first has visibly taken
  // effect, or the two could merge into one.
  ASSERT_TRUE(eventually([&] { return get("/wayhouse-test").empty(); }));
  program->signal(SIGINT);
  EXPECT_EQ(program->wait(), 128 + SIGINT);
}

TEST_F(Startup, ServesOnUnderNohupAndWithoutAConsole) {
  // An ignored signal stays ignored across `exec`, and the process id stays the same, so `id()`
  // and `signal()` below reach the program itself and not a shell around it.
  program.emplace(std::vector<std::string>{"sh", "-c", "trap '' HUP; exec \"$0\" <&- >&- 2>&-", WAYHOUSE_PROGRAM},
                  "../errors");
  await_service();
  for (const auto* descriptor : {"0", "1", "2"}) {
    EXPECT_EQ(std::filesystem::read_symlink(fmt::format("/proc/{}/fd/{}", program->id(), descriptor)), "/dev/null");
  }
  program->signal(SIGHUP);
  log_in();
  EXPECT_THAT(get("/game.php"), HasSubstr("The Doorstep"));
}

TEST_F(Startup, TakesAsManyDescriptorsAsTheSystemAllows) {
  rlimit ours{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &ours), 0);
  // The child inherits this lowered soft limit. Where the hard limit is above 1024, finding the
  // child at the hard limit shows that it raised its own.
  const rlimit common{std::min<rlim_t>(1024, ours.rlim_max), ours.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &common), 0);
  launch();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &ours), 0);
  rlimit its{};
  ASSERT_EQ(::prlimit(program->id(), RLIMIT_NOFILE, nullptr, &its), 0);
  EXPECT_EQ(its.rlim_cur, ours.rlim_max);
}

}  // namespace
}  // namespace wayhouse
