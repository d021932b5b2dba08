#include <latch>

#include "base/console.h"
#include "base/strings.h"
#include "platform/files.h"
#include "support/proxy.h"
#include "text/form.h"
#include "text/md5.h"

namespace wayhouse {
namespace {

const std::string html_headers = "Content-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache";
const std::string red = R"(<pre style="color: red">)";

class Play : public Proxy {
 protected:
  void SetUp() override {
    game_server->route("/plain.php", standin::page("page"));
    start();
    log_in();
    console();
  }

  /// Each page script adds its initial to the page.
  void install_marking_scripts() {
    write_script("intercept", "local text, url = submit_page('GET', input.requestpath) return text .. ' i', url");
    write_script("process-page", "return input.text .. ' p'");
    write_script("automate", "return input.text .. ' a'");
    write_script("printer", "return input.text .. ' P'");
    reload_scripts();
  }

  /// Makes a script of the code under this heading of the scripting guide.
  static void install_example(const std::string& script, const std::string& heading) {
    const auto guide = platform::read_file(WAYHOUSE_SOURCE_DIR "/docs/scripting.md");
    const auto start = guide.find("```lua\n", guide.find(heading)) + 7;
    platform::write_file("scripts/" + script + ".lua", guide.substr(start, guide.find("```", start) - start));
  }

  void reload_scripts() { EXPECT_EQ(get("/custom-clear-lua-script-cache?" + pwd), "Cleared Lua script cache."); }

  std::string set_variable(const std::string& set, const std::string& name, const std::string& value) {
    return get("/custom-settings?" + pwd + "&action=set+state&stateset=" + set + "&name=" + name + "&value=" + value);
  }
};

TEST_F(Proxy, LoginOverHttp) {
  start();
  EXPECT_THAT(get("/login.php"), HasSubstr("<form"));
  await_console("loadstate exception: Not logged in\n");
  game_server->route("/game.php", standin::page("welcome", {{"Location", "other.php"}}));
  EXPECT_THAT(log_in(),
              testing::FieldsAre(
                  "HTTP/1.1 302 \r\nSet-Cookie: PHPSESSID=secret1; path=/\r\nLocation: game.php\r\n" + html_headers,
                  "welcome"));
  EXPECT_THAT(console(), EndsWith(fmt::format(R"(Logging in...
posting login!
set-cookie_single: PHPSESSID=***
Login fetch "/login.php", gave "/game.php"
new_cookie: Just "PHPSESSID=***"
loading state from DB...
opening state db: character-Hero.state.sqlite3
DB:Retrieving session data...
DB:retrieved name=Hero
login.php getting state
New login: (Just "{}",{},"Hero",1)
Logging in as Hero (ascension 1)
  loaded settings: nothing
login.php redirect
  hdrs: [("Set-Cookie","PHPSESSID=***"),("Location","other.php")]
  pt: welcome
)",
                                              text::md5Hex("secret1"), game_server->url())));
}

TEST_F(Play, ALoginThatGoesWrongStillShowsTheGamesAnswer) {
  install_marking_scripts();
  game_server->route("/login.php", standin::page("wrong password"));
  EXPECT_THAT(log_in(), testing::FieldsAre("HTTP/1.1 200 \r\n" + html_headers, "wrong password P"));
  EXPECT_THAT(console(),
              HasSubstr("new_cookie: Nothing\nError: No cookie from logging in!\n  headers: []\n  url: http://"));

  game_server->route("/login.php", standin::page("in a fight", {{"Set-Cookie", "PHPSESSID=unknown"}}));
  EXPECT_EQ(log_in().head, "HTTP/1.1 302 \r\nSet-Cookie: PHPSESSID=unknown\r\n" + html_headers);
  EXPECT_THAT(console(), EndsWith("or in valhalla.\nLogin error: Not logged in\n"));
}

TEST_F(Play, ASecondCharacterGetsItsOwnState) {
  write_script("printer", "return get_state('session', 'character') .. ' ' .. get_status_info().name");
  const auto heros_cookie = cookie;
  EXPECT_EQ(get("/game.php"), "Hero Hero");
  log_in("Ann");
  EXPECT_THAT(console(), HasSubstr("Logging in as Ann (ascension 1)\n"));
  EXPECT_EQ(get("/game.php"), "Ann Ann");
  cookie = heros_cookie;
  EXPECT_EQ(get("/game.php"), "Hero Hero");
  EXPECT_THAT(console(), Not(HasSubstr("loading state")));
}

TEST_F(Play, ALoginThatIsHandedAKnownSessionIdStartsFromAFreshStatusAndMarker) {
  write_script("printer", "return get_state('day', 'v') .. get_state('fight', 'v')");
  game_server->route("/login.php", standin::page("", {{"Set-Cookie", cookie}}));
  set_variable("day", "v", "uploaded+");
  get("/adventure.php");
  set_variable("day", "fight.v", "and+newer");
  log_in();
  EXPECT_EQ(get("/game.php"), "uploaded and newer");

  game.change("Hero", [](auto& hero) { ++hero.ascensions; });
  log_in();
  EXPECT_THAT(console(), HasSubstr("Logging in as Hero (ascension 2)\n"));
}

TEST_F(Play, APageThatALoginOvertakesKeepsItsRow) {
  game_server->route("/held.php", standin::page("held"));
  write_script("intercept", R"(
    local text, url = submit_page('GET', '/plain.php')
    async_submit_page('GET', '/held.php')
    return text, url)");
  write_script("process-page", R"(
    set_state('fight', input.requestpath, 'seen')
    if input.requestpath == '/held.php' then print('held') repeat until io.open('go') end
    return input.text)");
  get("/plain.php");
  await_console("held\n");
  // The game keeps the session, and its state cannot be read: the player is in a fight.
  game_server->route("/login.php", standin::page("", {{"Set-Cookie", cookie}}));
  game_server->route("/api.php", standin::redirect("/fight.php"));
  log_in();
  platform::write_file("go", "");
  stop();
  EXPECT_THAT(query(log_file, "SELECT requestedurl, stateafter LIKE '%\"fight./held.php\",\"seen\"%' FROM pageloads"),
              AllOf(SizeIs(2), testing::Contains("/held.php|1")));
}

TEST_F(Play, ALoginInTheSameTurnKeepsWhatTheCopyLacksAndTheFightAsItIs) {
  write_script("printer",
               "return get_state('day', 'k') .. ' ' .. get_state('fight', 'new') .. get_state('fight', 'gone')");
  set_variable("day", "fight.gone", "back");
  set_variable("day", "k", "old");
  set_variable("day", "fight.gone", "");
  set_variable("day", "fight.new", "kept");
  log_in();
  EXPECT_EQ(get("/game.php"), "old kept");

  while_store_fails([&] { EXPECT_THAT(set_variable("day", "k", "new"), HasSubstr("status 503")); });
  log_in();
  EXPECT_EQ(get("/game.php"), "new kept");
  EXPECT_THAT(game.character("Hero").action_bar, HasSubstr(R"(\"k\",\"new\")"));
  stop();
  start();
  EXPECT_EQ(get("/game.php"), "new kept");
}

TEST_F(Play, ATakeoverThatFindsNoCopyUploadsTheChangesThatDidNotReachTheServer) {
  for (const auto& settle : std::vector<std::function<void()>>{[&] { log_in(); }, [&] { stop(), start(); }}) {
    game.change("Hero", [](auto& hero) { hero.action_bar = R"({"whichpage":0})"; });
    while_store_fails([&] { EXPECT_THAT(set_variable("day", "k", "unsent"), HasSubstr("status 503")); });
    settle();
    get("/plain.php");
    EXPECT_THAT(game.character("Hero").action_bar, HasSubstr(R"(\"k\",\"unsent\")"));
  }
}

TEST_F(Play, ATakeoverThatKeepsOurSetsUploadsThemWithWhatChangedWhileItWasOwed) {
  set_variable("day", "k", "uploaded");
  get("/adventure.php");
  set_variable("session", "s", "later");  // It marks a change at a later turn than the copy's, and uploads nothing.
  while_store_fails([&] {
    log_in();
    EXPECT_THAT(set_variable("day", "k", "meanwhile"), HasSubstr("has not been taken over yet"));
  });
  // The try of the page above holds the next one back for a while.
  EXPECT_TRUE(eventually([&] {
    get("/plain.php");
    return base::contains(game.character("Hero").action_bar, R"(\"k\",\"meanwhile\")");
  }));
  EXPECT_THAT(console(), HasSubstr("server settings are old"));
}

TEST_F(Play, ALoginGoesOnWhenTheUploadAfterItsTakeoverFailsAndTheNextChangeMakesUpForIt) {
  set_variable("day", "k", "uploaded");
  get("/adventure.php");
  set_variable("session", "s", "later");
  game_server->route("/actionbar.php", [&](const auto& asked) {
    return asked.param("action") == "set" ? standin::answer(500, "{}") : game.handle(asked);
  });
  EXPECT_THAT(log_in().head, HasSubstr("\r\nLocation: game.php\r\n"));
  EXPECT_THAT(console(), AllOf(HasSubstr("server settings are old (0,Just \"1\")"),
                               HasSubstr("Error: Failed to store the settings on the server: user error (the game "
                                         "answered /actionbar.php with status 500)\n  loaded settings: [\"Nothing\"]"),
                               HasSubstr("login.php redirect")));
  game_server->restore("/actionbar.php");
  set_variable("session", "s", "again");
  EXPECT_THAT(game.character("Hero").action_bar, HasSubstr(R"("turnsplayed":"0")"));
  get("/logout.php");
  EXPECT_THAT(game.character("Hero").action_bar, HasSubstr(R"("turnsplayed":"1")"));
}

TEST_F(Play, AFailingStoreIsAskedAgainForTheOwedTakeoverOnlyEveryFewSeconds) {
  while_store_fails([&] {
    log_in();
    game_server->forget_requests();
    for (int page = 0; page < 50; ++page) get("/plain.php");
    EXPECT_THAT(game_server->requests("/actionbar.php"), SizeIs(testing::Le(2)));
    log_in();
    EXPECT_THAT(game_server->requests("/actionbar.php"), SizeIs(testing::Le(3)));
  });
  EXPECT_TRUE(eventually([&] {
    get("/plain.php");
    return base::contains(console(), "loaded settings: nothing");
  }));
}

TEST_F(Play, ChangesThatRaceLeaveTheTablesInTheOrderOfMemory) {
  slow_api(5ms);
  game_server->route("/race.php", standin::page(""));
  write_script("process-page",
               "if input.requestpath == '/race.php' then set_state('day', 'v', 'page') end return input.text");
  write_script("automate", R"(
    local pending = async_submit_page('GET', '/race.php')
    set_state('day', 'v', 'script')
    pending()
    return get_state('day', 'v'))");
  for (int round = 0; round < 20; ++round) {
    const auto in_memory = get("/game.php");
    stop();
    EXPECT_THAT(query("home/state/character-Hero.state.sqlite3", "SELECT value FROM day_1_1 WHERE name = 'v'"),
                ElementsAre(in_memory));
    start();
  }
}

TEST_F(Play, PagesFormsAndRedirectsKeepEveryByteAndPasswordsStayOutOfTheLogs) {
  game_server->route("/form.php", standin::redirect("result.php?password=hunter2"));
  game_server->route("/result.php", standin::page(every_byte()));
  const standin::Fields fields{{every_byte(), every_byte()}, {"newPassword", "hunter2"}, {"a", ""}, {"a", "2"}};
  for (const auto* automation : {"yes", "no"}) {
    set_variable("character", "run+automation+scripts", automation);
    for (const auto& bytes :
         {request("///form.php", text::encodeForm(fields)), request("/form.php?" + text::encodeQuery(fields))}) {
      EXPECT_THAT(send(bytes), testing::FieldsAre("HTTP/1.1 200 \r\n" + html_headers, every_byte()));
      const auto seen = game_server->requests("/form.php").back();
      EXPECT_EQ(seen.params, fields);
      EXPECT_THAT(bytes, StartsWith(seen.method));
    }
  }
  stop();
  EXPECT_THAT(query(log_file, "SELECT retrievedurl, pagetext FROM pageloads"),
              AllOf(SizeIs(4), testing::Each(game_server->url() + "/result.php?password=***|" + every_byte())));
  for (const auto* file :
       {"../console", "../errors", "timing-log.txt", "lua-log.txt", "http-log.txt", "files-downloaded.txt", log_file}) {
    EXPECT_FALSE(base::contains(platform::read_file(file), "hunter2")) << file;
    EXPECT_FALSE(base::contains(platform::read_file(file), "secret1")) << file;
  }
}

TEST_F(Play, TheGameSeesWhichBrowserItIs) {
  const std::string ours = "wayhouse/3.0-release-candidate-1-alpha (windows";
  const base::TextPairs cases{
      {"", ours + ")"},
      {"user-agent: Chrome Safari\r\n", ours + " Chrome Safari)"},
      {"User-Agent: Safari\r\n", ours + " Safari) NginxSafariBugWorkaround/1.0 (Faking Chrome/version)"}};
  for (const auto& [header, agent] : cases) {
    send(request("/favicon.ico", {}, header));
    EXPECT_EQ(game_server->requests("/favicon.ico").back().header("User-Agent"), agent);
  }
}

TEST_F(Play, CachedScriptsSpeakForTheRequestThatTheyRunFor) {
  write_script("process-page", "runs = (runs or 0) + 1 get_raw_charpane_text() return runs");
  const auto session_cookie = cookie;
  for (const std::string n : {"1", "2"}) {
    cookie = session_cookie + "; n=" + n;
    EXPECT_EQ(send(request("/plain.php", {}, "User-Agent: " + n + "\r\n")).body, n);
    for (const auto* path : {"/plain.php", "/charpane.php"}) {
      EXPECT_EQ(game_server->requests(path).back().header("Cookie"), cookie);
      EXPECT_THAT(game_server->requests(path).back().header("User-Agent"), EndsWith(n + ")"));
    }
  }
}

TEST_F(Play, APageLeavesItsTraceInEveryLog) {
  get("/game.php");
  get("/adventure.php?zone=0");
  stop();
  const auto timing = platform::read_file("timing-log.txt");
  std::string steps;
  for (const auto line :
       base::split(std::string_view(timing).substr(timing.find("request: /adventure.php?zone=0\n")), '\n')) {
    if (const auto at = line.find(">] "); at != line.npos && line.ends_with("zone=0"))
      steps += fmt::format("{};", line.substr(at + 3, line.find(": /") - at - 3));
  }
  EXPECT_EQ(steps,
            "creating response for;make ref for;run handler for;intercepting;fetchpage;processing;automating;run "
            "handle request for;printing;");
  EXPECT_THAT(platform::read_file("files-downloaded.txt"),
              EndsWith("\"proxy:/adventure.php?zone=0\"  Nothing\n/adventure.php?zone=0  Nothing\n"));
  EXPECT_THAT(query(log_file,
                    "SELECT requestedurl, retrievedurl, statusbefore ->> '$.status.turnsplayed', statusafter ->> "
                    "'$.status.turnsplayed' FROM pageloads"),
              ElementsAre("/game.php|" + game_server->url() + "/game.php|0|0",
                          "/adventure.php?zone=0|" + game_server->url() + "/fight.php|0|1"));
}

TEST_F(Play, EachScriptHasItsPlace) {
  install_marking_scripts();
  EXPECT_EQ(get("/plain.php"), "page p i a P");
  EXPECT_EQ(set_variable("character", "run+automation+scripts", "no"), "Empty page. P");
  EXPECT_EQ(get("/plain.php"), "page p P");

  write_script("process-page", "return input.raw_input_params");
  reload_scripts();
  game_server->route("/away.php", standin::redirect("/plain.php?y=2"));
  EXPECT_EQ(send(request("/away.php?x=1", "z=3")).body, R"([("x","1"),("y","2"),("z","3")] P)");
  stop();
  EXPECT_THAT(query(log_file, "SELECT DISTINCT pagetext FROM pageloads"), ElementsAre("page"));
}

TEST_F(Play, EachScriptsErrorIsShownInRed) {
  const std::vector<std::array<std::string, 3>> cases{
      {"intercept", "{ No page loaded. }", "\nintercept.lua error: "},
      {"process-page", "page i a P", "\nError processing page[/plain.php]: "},
      {"automate", "page p i", "\nautomate.lua error: "},
      {"printer", "page p i a", "\ncall-traceback: "}};
  for (const auto& [script, rest, printed] : cases) {
    install_marking_scripts();
    write_script(script, "error('<boom>', 0)");
    EXPECT_THAT(get("/plain.php"),
                AllOf(StartsWith(fmt::format(
                          "{0}{1}.lua error: error running code (scripts/{1}.lua):\n&lt;boom&gt;\n\nstack traceback:",
                          red, script)),
                      EndsWith("</pre>" + rest)));
    EXPECT_THAT(console(), HasSubstr(printed));
  }
  stop();
  EXPECT_THAT(query(log_file, "SELECT pagetext FROM pageloads"), ElementsAre("page", "page", "page"));
}

TEST_F(Play, TheGuidesChatCommandAnswersAndLetsOtherLinesThrough) {
  install_example("sendchat", "## A chat command");
  EXPECT_EQ(get("/submitnewchat.php?" + pwd + "&graf=%2Fturns"), R"({"output":"Turns played: 0"})");
  EXPECT_THAT(game_server->requests("/submitnewchat.php"), IsEmpty());
  EXPECT_THAT(get("/submitnewchat.php?" + pwd + "&graf=hello"), HasSubstr("Nobody hears"));
  EXPECT_THAT(console(), Not(HasSubstr("error")));
}

TEST_F(Play, TheExampleOfTheScriptingGuideCountsFights) {
  install_example("process-page", "## A first script");
  EXPECT_THAT(get("/adventure.php?zone=0"), HasSubstr("Fights today: 1<"));
  EXPECT_THAT(get("/adventure.php?zone=0"), HasSubstr("Fights today: 2<"));
  EXPECT_THAT(get("/sleep.php"), Not(HasSubstr("Fights today")));
  EXPECT_THAT(get("/adventure.php?zone=0"), HasSubstr("Fights today: 1<"));
}

TEST_F(Play, ChatIsAnsweredWhileMainRequestsWaitTheirTurn) {
  std::latch page_may_come(1);
  game_server->route("/stuck.php", [&](const auto&) {
    page_may_come.wait();
    return standin::page("at last");
  });
  auto stuck = std::async([&] { return get("/stuck.php"); });
  ASSERT_TRUE(eventually([&] { return !game_server->requests("/stuck.php").empty(); }));
  auto behind_it = std::async([&] { return set_variable("session", "a", "1"); });
  EXPECT_THAT(
      send(request("/newchatmessages.php?since=1")),
      testing::FieldsAre("HTTP/1.1 200 \r\nContent-Type: application/json; charset=UTF-8\r\nCache-Control: no-cache",
                         R"({"msgs":[]})"));
  EXPECT_EQ(behind_it.wait_for(0s), std::future_status::timeout);
  page_may_come.count_down();
  EXPECT_EQ(stuck.get(), "at last");
  EXPECT_EQ(behind_it.get(), "Empty page.");
  stop();
  EXPECT_THAT(platform::read_file("http-log.txt"), HasSubstr("/newchatmessages.php?since=1\n"));
  EXPECT_THAT(platform::read_file("timing-log.txt") + platform::read_file("lua-log.txt"), Not(HasSubstr("chat")));
}

TEST_F(Play, MainRequestsReachTheGameOneAtATimeInTheOrderOfTheirArrival) {
  set_variable("character", "run+automation+scripts", "no");
  write_script("printer", "print('printing ' .. input.requestquery) return input.text");
  reload_scripts();
  get("/plain.php");
  await_console("opening log db");
  const auto first_may_end = std::make_shared<std::latch>(1);
  game_server->route("/n.php", [=](const auto& request) {
    first_may_end->wait();
    base::console_line("serving {}", request.param("n"));
    return standin::page("");
  });
  std::vector<platform::Socket> tabs;
  std::string expected;
  for (int n = 1; n <= 5; ++n) {
    tabs.emplace_back(connect()).send(request(fmt::format("/n.php?n={}", n)), 30s);
    // It has been accepted once a later request is answered, and has taken its place once no thread is at work.
    await_service();
    ASSERT_TRUE(eventually([&] { return program->is_asleep(); }));
    expected += fmt::format("serving {0}\nprinting ?n={0}\n", n);
  }
  const auto sent = [] {
    return std::ranges::count_if(lines_of("files-downloaded.txt"),
                                 [](const auto& line) { return line.starts_with("/n.php"); });
  };
  EXPECT_TRUE(eventually([&] { return sent() > 0; }));
  EXPECT_EQ(sent(), 1);
  console();
  first_may_end->count_down();
  EXPECT_EQ(await_console("printing ?n=5\n"), expected);
}

TEST_F(Play, ChatScriptsMayAnswerAndTheirErrorsDoNotStopChat) {
  write_script("chat", "return input.text .. '!'");
  write_script("sendchat", "return input.requestquery == '?graf=mine' and 'own answer' or ''");
  EXPECT_EQ(get("/newchatmessages.php"), R"({"msgs":[]}!)");
  EXPECT_EQ(get("/submitnewchat.php?graf=mine"), "own answer");
  EXPECT_THAT(game_server->requests("/submitnewchat.php"), IsEmpty());
  EXPECT_THAT(get("/submitnewchat.php?graf=hello"), EndsWith("you.\"}"));

  for (const auto* script : {"chat", "sendchat"}) write_script(script, "error('boom')");
  EXPECT_EQ(get("/newchatmessages.php"), R"({"msgs":[]})");
  EXPECT_THAT(get("/submitnewchat.php?graf=mine"), HasSubstr("Nobody hears"));
  EXPECT_THAT(console(), AllOf(HasSubstr("\nchat error: error running"), HasSubstr("\nsendchat error: error running")));
}

TEST_F(Play, CustomPagesNeedThePwd) {
  write_script("intercept", "return 'scripted ' .. input.request_type, '/'");
  const base::TextPairs pages{{"/custom-clear-lua-script-cache", "Cleared Lua script cache."},
                              {"/custom-logs", "<html><body>Click on a log"},
                              {"/custom-settings", "Empty page."},
                              {"/wayhouse-automation-script", "scripted "}};
  for (const auto& [path, page] : pages) {
    EXPECT_THAT(get(path + "?" + pwd), StartsWith(page));
    EXPECT_THAT(send(request(path, pwd)).body, StartsWith(page));
    EXPECT_EQ(send(request(path + "?pwd=wrong", pwd)).body, "Invalid pwd field");
    EXPECT_EQ(get(path), "Invalid pwd field");
  }
}

TEST_F(Play, SettingsAndTheAutomationPage) {
  install_marking_scripts();
  write_script(
      "intercept",
      "if input.request_type == 'POST' then block_lua_scripting() end return submit_page('GET', '/plain.php')");
  const auto automation = "/wayhouse-automation-script?" + pwd;
  EXPECT_THAT(send(request(automation, "a=1")).body, AllOf(HasSubstr("Scripted file downloads blocked."),
                                                           EndsWith("</pre>{ Wayhouse automation script. } P")));
  EXPECT_THAT(get(automation), HasSubstr("blocked."));
  reload_scripts();
  EXPECT_EQ(get(automation), "page p P");
  set_variable("character", "run+automation+scripts", "no");
  EXPECT_THAT(get(automation), StartsWith("Automation is currently disabled"));
  set_variable("character", "run+automation+scripts", "");
  EXPECT_EQ(get(automation), "page p P");

  for (const auto* set : {"Day", "fight", "request"}) {
    EXPECT_EQ(set_variable(set, "a", "1"),
              fmt::format("Error:\n\nInternalError \"Invalid state table type: {}\"", set));
  }
  EXPECT_THAT(send(request("/custom-settings?action=x&" + pwd)),
              testing::FieldsAre(StartsWith("HTTP/1.1 500 \r\nContent-Type: text/plain"),
                                 "Error:\n\nInternalError \"Custom settings action not recognized: x\""));
}

TEST_F(Play, WithoutStateACustomPageShowsWhatTheGameWants) {
  install_marking_scripts();
  game_server->route("/api.php", standin::redirect("/fight.php"));
  game_server->route("/custom-logs", standin::redirect("/fight.php"));
  game_server->route("/custom-settings", standin::redirect("/plain.php"));
  get("/plain.php");
  EXPECT_THAT(get("/custom-logs"),
              AllOf(HasSubstr(red + "Error: wayhouse can't read state!</pre>"), EndsWith("</html> p")));
  EXPECT_THAT(console(), HasSubstr("\nError: Can't read state! Don't log in"));
  EXPECT_EQ(get("/custom-settings"), "page p P");

  // The page that ends the fight makes the state readable again, in time for automate.lua.
  game_server->route("/win.php", [&](const auto&) {
    game_server->restore("/api.php");
    return standin::page("won");
  });
  EXPECT_EQ(get("/win.php"), "won p a P");
  await_console(R"(processpage logging error: InternalError "The status before or after /win.php is not known")");
}

TEST_F(Play, APageWhoseStatusAfterNamesNoLogSaysSoOnTheConsole) {
  const base::TextPairs statuses{
      {R"({"status":{"ascensions":"0"}})", "Error parsing API text name"},
      {R"({"status":{"name":"Hero","ascensions":[0]}})", "Error parsing API number ascensions"}};
  for (const auto& [status, error] : statuses) {
    get("/plain.php");  // So that the status before the next page is known.
    game_server->route("/api.php", standin::page(status));
    get("/plain.php");
    await_console(fmt::format("processpage logging error: InternalError \"{}\"\n", error));
    game_server->restore("/api.php");
  }
}

TEST_F(Play, ANewAscensionGetsANewLogAndTheOldOneIsCompressedAfterTheNextLogin) {
  write_script("printer", "return get_state('session', 'ascension number') .. ' ' .. get_state('ascension', 'v')");
  set_variable("ascension", "v", "old");
  get("/adventure.php?zone=0");
  EXPECT_EQ(get("/ascend.php"), "1 old");
  EXPECT_EQ(get("/ascend.php"), "2 ");
  get("/adventure.php?zone=1");
  stop();
  start();
  log_in();
  await_console("compression ok");
  ASSERT_TRUE(eventually([] { return !platform::file_exists(log_file); }));
  EXPECT_THAT(get("/custom-logs?" + pwd), HasSubstr(">2</a>, <small><a "));
  EXPECT_THAT(get("/custom-logs?which=Hero-1&" + pwd), HasSubstr("(1)</span> a cellar rat<br>"));
  EXPECT_THAT(get("/custom-logs?which=Hero-2&" + pwd), HasSubstr("(1)</span> A Fork in the Path<br>"));
}

TEST_F(Play, StateSurvivesARestartAndFollowsThePlayerToAnotherComputer) {
  write_script("printer",
               "return can_read_state() == 'yes' and get_state('session', 'v') .. get_state('day', 'v') or input.text");
  set_variable("session", "v", "s");
  set_variable("day", "v", "d");
  stop();
  start();
  EXPECT_EQ(get("/game.php"), "sd");
  game.change("Hero", [](auto& hero) { hero.action_bar = "{}"; });
  get("/logout.php");
  EXPECT_THAT(console(), HasSubstr(fmt::format("stored settings on server ({} bytes.)\n",
                                               game.character("Hero").action_bar.size())));
  EXPECT_THAT(get("/game.php"), HasSubstr("<form"));
  stop();

  set_env("WAYHOUSE_DIRECTORY", "elsewhere");
  start();
  log_in();
  EXPECT_EQ(get("/game.php"), "d");
}

/// The first computer has stored a day variable, and some turns have been played since.
class SecondComputer : public Play {
 protected:
  void SetUp() override {
    Play::SetUp();
    write_script("automate", "return get_state('day', 'v')");
    set_variable("day", "v", "stored");
    stop();
    game.change("Hero", [](auto& hero) { hero.turns_played = 9; });
    set_env("WAYHOUSE_DIRECTORY", "second");
    cookie.clear();
    start();
  }

  void expect_takeover_by(const std::string& page) {
    EXPECT_EQ(get(page), "stored");
    game_server->forget_requests();
    EXPECT_EQ(get("/game.php"), "stored");
    EXPECT_THAT(game_server->requests("/actionbar.php"), IsEmpty());
    EXPECT_EQ(set_variable("day", "later", "1"), "Empty page.");
    EXPECT_THAT(game.character("Hero").action_bar, AllOf(HasSubstr("stored"), HasSubstr("later")));
  }
};

TEST_F(SecondComputer, ALoginDuringAFightTakesOverWhenTheFightEnds) {
  game_server->route("/api.php", standin::redirect("/fight.php"));
  game_server->route("/win.php", [&](const auto&) {
    game_server->restore("/api.php");
    return standin::page("won");
  });
  log_in();
  expect_takeover_by("/win.php");
}

TEST_F(SecondComputer, EachLoginTakesOverWhatAnotherComputerUploadedSinceAlsoIntoTheSameSession) {
  log_in();
  EXPECT_EQ(get("/game.php"), "stored");
  // The browser goes on with the session that it has.
  game_server->route("/login.php", [this](const auto& request) {
    return request.method == "POST" ? standin::page("", {{"Set-Cookie", "appserver=7; path=/"}}) : game.handle(request);
  });
  game.change("Hero", [](auto& hero) {
    hero.turns_played = 10;
    hero.action_bar = base::replace_all(base::replace_all(hero.action_bar, "stored", "elsewhere"),
                                        R"("turnsplayed":"0")", R"("turnsplayed":"10")");
  });
  while_store_fails([&] { log_in(); });
  EXPECT_EQ(get("/game.php"), "elsewhere");
}

TEST_F(SecondComputer, NothingIsUploadedOrMarkedUntilTheStoreHasAnswered) {
  while_store_fails([&] {
    log_in();
    EXPECT_THAT(set_variable("day", "v", "meanwhile"), HasSubstr("has not been taken over yet"));
    EXPECT_THAT(get("/logout.php"), HasSubstr("has not been taken over yet"));
    log_in();  // It reads the tables anew, and must find no sign there that they are the newer state.
    EXPECT_EQ(get("/game.php"), "meanwhile");
  });
  // The try of the page above holds the next one back for a while. The takeover makes the change again on the copy.
  EXPECT_TRUE(eventually([&] {
    get("/plain.php");
    return base::contains(game.character("Hero").action_bar, R"(fromList [(\"v\",\"meanwhile\")])");
  }));
  EXPECT_EQ(get("/game.php"), "meanwhile");
}

TEST_F(SecondComputer, TheTakeoverGoesToTheSessionThatTheBrowserSendsNext) {
  // "PHPSESSID=%" stands for the session that the game gives the character.
  const struct {
    standin::Fields sets;        ///< The cookies that the game's answer to the login sets.
    std::string browser_before;  ///< The cookie that the browser posts the login with.
  } logins[]{
      {.sets = {{"Set-Cookie", "appserver=7; path=/"}, {"Set-Cookie", "PHPSESSID=%; path=/"}},
       .browser_before = "other"},
      {.sets = {{"Set-Cookie", "PHPSESSID=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT"},
                {"Set-Cookie", "PHPSESSID=%"}},
       .browser_before = "other"},
      {.sets = {{"Set-Cookie", "appserver=7; path=/"}}, .browser_before = "PHPSESSID=%"},
  };
  for (const auto& login : logins) {
    stop();
    set_env("WAYHOUSE_DIRECTORY", fmt::format("computer{}", &login - logins));
    start();
    const auto session = game.log_in("Hero");
    const auto with_session = [&](const std::string& text) { return base::replace_all(text, "PHPSESSID=%", session); };
    auto sets = login.sets;
    for (auto& [name, value] : sets) value = with_session(value);
    game_server->route("/login.php", [this, sets](const auto& request) {
      return request.method == "POST" ? standin::page("", sets) : game.handle(request);
    });
    cookie = with_session(login.browser_before);
    log_in();
    EXPECT_THAT(console(), Not(HasSubstr("Login error")));
    expect_takeover_by("/game.php");
  }
}

TEST_F(SecondComputer, ARestartDoesNotForgetTheTakeoverThatALoginOwes) {
  game_server->route("/api.php", standin::redirect("/fight.php"));
  log_in();
  stop();
  game_server->restore("/api.php");
  start();
  expect_takeover_by("/game.php");
}

TEST_F(SecondComputer, AMalformedCopyIsReportedAndReplaced) {
  game.change("Hero", [](auto& hero) { hero.action_bar = R"({"wayhouse state":1})"; });
  log_in();
  EXPECT_THAT(console(), HasSubstr("malformed"));
  EXPECT_EQ(set_variable("day", "v", "new"), "Empty page.");
  EXPECT_THAT(game.character("Hero").action_bar, HasSubstr("new"));
}

TEST_F(Proxy, EverythingPlainGoesThroughTheUpstreamProxy) {
  set_env("WAYHOUSE_SERVER", "http://www.game.invalid/");
  set_env("WAYHOUSE_USE_PROXY_SERVER", game_server->url().substr(7) + "/");  // Only its host and port are used.
  start();
  log_in();
  EXPECT_THAT(get("/adventure.php"), HasSubstr("a cellar rat"));
  EXPECT_EQ(game_server->requests("/fight.php").at(0).target, "http://www.game.invalid/fight.php");
}

TEST_F(Proxy, AnUpstreamProxyThatIsNotHostAndPortIsRefusedOnThePage) {
  set_env("WAYHOUSE_USE_PROXY_SERVER", game_server->url());
  start();
  for (const auto* target : {"/game.php", "/newchatmessages.php"}) {
    const auto answer = send(request(target));
    EXPECT_THAT(answer.head, StartsWith("HTTP/1.1 500 "));
    EXPECT_EQ(answer.body, fmt::format("Error:\n\nuser error (WAYHOUSE_USE_PROXY_SERVER must be host:port, not \"{}\")",
                                       game_server->url()));
  }
}

}  // namespace
}  // namespace wayhouse
