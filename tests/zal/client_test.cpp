#include <latch>

#include "support/player.h"
#include "zal/api.h"
#include "zal/getters.h"
#include "zal/info.h"
#include "zal/login.h"
#include "zal/page_fetch.h"

namespace wayhouse::zal {
namespace {

class GameClient : public Player {
 protected:
  http::FetchResult fetch(const std::string& url) {
    return fetchServerPage(context, text::mkUri(url), {}, session::StatusEffect::none).get();
  }

  /// Makes this the game's status and empties the cache.
  void set_status(const std::string& answer) {
    server.route("/api.php", standin::page(answer));
    context.sessionData().statusCacheRef.start_anew();
  }
};

TEST_F(GameClient, APageCostsOneStatusRequestHoweverManyAsk) {
  const auto before = cached_status_getter(context);
  before();
  server.forget_requests();
  server.route("/turn.php", [&](const auto&) {
    game.change("Hero", [](auto& hero) { ++hero.turns_played; });
    return standin::Reply{.bytes = standin::page("").bytes, .held_until_request = 3};
  });
  const auto page = async_fetch_page(context, text::mkUri("/turn.php"), {});
  std::vector<std::future<std::int64_t>> turns;
  for (int i = 0; i < 8; ++i) turns.push_back(std::async([&] { return getApiInfo(context).apiTurnsPlayed(); }));
  for (auto& seen : turns) EXPECT_EQ(seen.get(), 1);
  EXPECT_EQ(session::ApiInfo(before()).apiTurnsPlayed(), 0);
  stop();
  ASSERT_THAT(server.requests(), SizeIs(2));
  EXPECT_EQ(
      server.requests()[1].target,
      server.url() + "/api.php?what=status,inventory&for=wayhouse+3.0-release-candidate-1-alpha+by+Ormund&format=json");
}

TEST_F(GameClient, ChatCannotFillTheNewCacheWithAStatusFromBeforeThePage) {
  std::latch let_through(1);
  server.route("/slow.php", [&](const auto&) {
    let_through.wait();
    game.change("Hero", [](auto& hero) { ++hero.turns_played; });
    return standin::page("");
  });
  http::ConnectionWorker chat_connection(server.url(), {});
  auto connection = context.connection();
  connection.serverConnection = &chat_connection;
  auto chat = context;
  chat.requestResources.connection = std::make_shared<session::ConnectionType>(connection);

  async_fetch_page(context, text::mkUri("/slow.php"), {});
  auto seen_by_chat = std::async([&] { return getApiInfo(chat).apiTurnsPlayed(); });
  getCharpaneText(chat);
  let_through.count_down();
  EXPECT_EQ(seen_by_chat.get(), 1);
}

TEST_F(GameClient, RelativeRedirectsKeepTheSessionCookieAndAbsoluteOnesTakeTheNewOne) {
  server.route("/a", standin::redirect("game.php?x=1", {{"Set-Cookie", "new=secret; path=/"}, {"Other", "1"}}));
  const auto result = fetch("/a");
  EXPECT_EQ(text::uriText(result.uri), server.url() + "/game.php?x=1");
  EXPECT_THAT(result.headers, ElementsAre(Pair("Set-Cookie", "new=secret; path=/"), Pair("Location", "game.php?x=1"),
                                          Pair("Content-Length", testing::_)));
  EXPECT_EQ(console(), "set-cookie_pipe: new=***\n");

  server.route("/there", standin::page(""));
  const standin::Server other_port([](const auto&) { return standin::page(""); });
  const struct {
    std::string host;
    const standin::Server& reached;
    std::string cookie_sent;
  } redirects[]{{server.url(), server, "new=secret"},
                {other_port.url(), other_port, "new=secret"},
                {fmt::format("http://localhost:{}", server.port()), server, ""},
                {"//far.invalid", server, ""}};
  for (const auto& [host, reached, cookie_sent] : redirects) {
    server.route("/b", standin::redirect(host + "/there", {{"Set-Cookie", "new=secret"}}));
    fetch("/b");
    EXPECT_EQ(reached.requests("/there").back().header("Cookie"), cookie_sent) << host;
  }
  // From an absolute Location on, each request carries the cookie that the answer before it set.
  server.route("/c", standin::redirect(server.url() + "/d", {{"Set-Cookie", "new=secret"}}));
  server.route("/d", standin::redirect("there", {{"Set-Cookie", "newer=1"}}));
  fetch("/c");
  EXPECT_EQ(server.requests("/d").back().header("Cookie"), "new=secret");
  EXPECT_EQ(server.requests("/there").back().header("Cookie"), "newer=1");
  // Only the session's connection writes these.
  EXPECT_THAT(log_lines("http-log.txt"),
              ElementsAre(EndsWith("ms] /a"), EndsWith("ms] game.php?x=1"), EndsWith("ms] /b"),
                          EndsWith("ms] " + server.url() + "/there"), EndsWith("ms] /b"), EndsWith("ms] /b"),
                          EndsWith("ms] /b"), EndsWith("ms] //far.invalid/there"), EndsWith("ms] /c"),
                          EndsWith("ms] " + server.url() + "/d"), EndsWith("ms] there")));
}

TEST_F(GameClient, ARedirectToTheGameServersOwnUrlGetsTheStatusAfterItsTarget) {
  server.route("/late.php", standin::redirect(server.url() + "/spend.php"));
  server.route("/spend.php", [&](const auto&) {
    game.change("Hero", [](auto& hero) { ++hero.turns_played; });
    return standin::page("");
  });
  cached_status_getter(context)();
  const auto page = async_fetch_page(context, text::mkUri("/late.php"), {}).get();
  EXPECT_EQ(session::ApiInfo(page.statusBefore()).apiTurnsPlayed(), 0);
  EXPECT_EQ(session::ApiInfo(page.statusAfter()).apiTurnsPlayed(), 1);
  EXPECT_EQ(text::uriText(page.uri), server.url() + "/spend.php");
}

TEST_F(GameClient, FailuresReachTheWaiter) {
  server.route("/loop", standin::redirect("/loop"));
  server.route("/drop", standin::Reply{.then = standin::Then::close});
  server.route("/maintenance", standin::redirect("maint.php"));
  server.route("/maint.php", standin::page(""));
  const auto failure = [&](const char* url) { return failure_of([&] { rawGetApiPage(url, context); }); };
  EXPECT_EQ(failure("/loop"), "user error (more than 20 redirects)");
  EXPECT_EQ(failure("/drop?a"), "Network connection error while loading /drop (exception: end of file)");
  EXPECT_EQ(failure("/maintenance"), "Not logged in");
  console();
  EXPECT_EQ(failure("/adventure.php?z"),
            "Error loading URL: /adventure.php?z, received: " + server.url() + "/fight.php");
  EXPECT_EQ(console(), "got uri: " + server.url() + "/fight.php when raw-getting /adventure.php?z\n");
  context.connection().serverConnection->stop();
  EXPECT_THAT(failure("/late"), HasSubstr("shut down"));
  EXPECT_THAT(console(), StartsWith("httpreq read exception for /late: "));
}

TEST_F(GameClient, AFieldThatCannotBeReadFailsOnlyItsOwnUses) {
  set_status(
      R"({"status":{"name":"A\u00e9","pwd":5,"ascensions":"7","daysthisrun":null},"inventory":{"25":2.5,"3":"4"}})");
  const auto info = getApiInfo(context);
  EXPECT_EQ(info.apiName(), "A\xC3\xA9");
  EXPECT_EQ(info.apiAscension(), 8);
  EXPECT_EQ(info.apiDaysThisRun(), 0);
  EXPECT_EQ(failure_of([&] { info.apiPwd(); }), R"(InternalError "Error parsing API text pwd")");
  EXPECT_EQ(failure_of([&] { info.apiTurnsPlayed(); }), R"(InternalError "Error parsing API number turnsplayed")");
  EXPECT_THAT(getInventoryCounts(context), ElementsAre(testing::FieldsAre(25, 2), testing::FieldsAre(3, 4)));
  EXPECT_EQ(failure_of([] { session::ApiInfo(nullptr); }), R"(InternalError "The character's status is not known")");

  set_status(R"({"inventory":{"x":1}})");
  EXPECT_THAT(failure_of([&] { getApiInfo(context).apiName(); }), HasSubstr("no status"));
  EXPECT_THAT(failure_of([&] { getInventoryCounts(context); }), HasSubstr("read_e error"));
  // Null is 0 only for a field of the status.
  for (const auto* count : {"null", "true", "[1]", "{}"}) {
    set_status(fmt::format(R"({{"inventory":{{"25":1,"9":{}}}}})", count));
    EXPECT_EQ(failure_of([&] { getInventoryCounts(context); }),
              R"(InternalError "The API's answer holds no count for item 9")")
        << count;
  }
}

TEST_F(GameClient, AStatusThatIsNotJsonIsShownAndAskedForAgain) {
  set_status("<html>");
  EXPECT_EQ(failure_of([&] { getApiInfo(context); }), "Error loading API, page returned: <html>");
  EXPECT_EQ(console(), "API status,inventory returned:\n  ===\n\n<html>\n\n  ===\n\n\n");
  rawGetPage("/game.php", context);
  await_console("status retrieval connection error: Error loading API");
  server.restore("/api.php");
  EXPECT_EQ(getApiInfo(context).apiName(), "Hero");
}

TEST_F(GameClient, AStatusIsAskedAgainUpToThreeTimesInARowWhileTheGameIsBusy) {
  const auto spend_turn = [&](standin::Reply reply) {
    return [&, reply](const auto&) { return game.change("Hero", [](auto& hero) { ++hero.turns_played; }), reply; };
  };
  server.route("/turn.php", spend_turn(standin::page("")));
  server.route("/lead.php", spend_turn(standin::redirect("/encounter.php")));
  server.route("/encounter.php", standin::page(""));
  const auto unavailable = standin::answer(503, "The game is busy.");
  const auto characterless = standin::page(R"({"error":"busy"})");
  // The status after the page, as its row takes it (null where it is not known), or as a script asks for it.
  const auto row = [&](const char* path) {
    return async_fetch_page(context, text::mkUri(path), {}).get().statusAfter();
  };
  const auto script = [&](const char* path) {
    async_fetch_page(context, text::mkUri(path), {});
    return cached_status_getter(context)();
  };
  // As at a login, where no status request is on its way yet.
  const auto login = [&](const char*) {
    context.sessionData().statusCacheRef.start_anew();
    return cached_status_getter(context)();
  };
  const struct {
    const char* play;
    std::function<session::SharedStatus(const char*)> status_after;
    const char* path;
    const standin::Reply& busy;
    int busy_answers;
    int expected_requests;
    bool known;
  } plays[]{
      {"the row, the game answers", row, "/turn.php", unavailable, 0, 1, true},
      {"the row, busy once", row, "/turn.php", unavailable, 1, 2, true},
      {"the row, busy twice", row, "/turn.php", unavailable, 2, 3, true},
      {"the row, busy three times", row, "/turn.php", unavailable, 3, 4, true},
      {"the row, busy four times", row, "/turn.php", unavailable, 4, 4, false},
      {"the row, busy without a character three times", row, "/turn.php", characterless, 3, 4, true},
      // The status behind the redirect itself is one of the busy answers, but no row can take it.
      {"a redirect's row, busy three times", row, "/lead.php", unavailable, 3, 4, true},
      {"a redirect's row, busy four times", row, "/lead.php", unavailable, 4, 5, true},
      {"a redirect's row, busy five times", row, "/lead.php", unavailable, 5, 5, false},
      {"a script, busy twice", script, "/turn.php", unavailable, 2, 3, true},
      {"a script, busy three times", script, "/turn.php", unavailable, 3, 4, true},
      {"a script, busy four times", script, "/turn.php", unavailable, 4, 4, false},
      {"a login, busy three times", login, "", unavailable, 3, 4, true},
      {"a login, busy four times", login, "", unavailable, 4, 4, false},
  };
  for (const auto& [play, status_after, path, busy, busy_answers, expected_requests, known] : plays) {
    server.restore("/api.php");
    cached_status_getter(context)();
    server.forget_requests();
    server.route("/api.php", [&, asked = std::make_shared<std::atomic<int>>(0)](const auto& request) {
      return ++*asked <= busy_answers ? busy : game.handle(request);
    });
    const auto status = status_after(path);
    EXPECT_EQ(status && status->character(), known) << play;
    if (known) {
      EXPECT_EQ(session::ApiInfo(status).apiTurnsPlayed(), game.character("Hero").turns_played) << play;
    }
    EXPECT_THAT(server.requests("/api.php"), SizeIs(expected_requests)) << play;
  }
  // While it stays busy, what needs the status fails as for any answer without a character, and only the first to
  // need it asks again three times: every later read asks once, as the page goes on waiting for each.
  server.route("/api.php", unavailable);
  server.forget_requests();
  async_fetch_page(context, text::mkUri("/turn.php"), {});
  EXPECT_THAT(failure_of([&] { getInventoryCounts(context); }), HasSubstr("no inventory object"));
  EXPECT_THAT(failure_of([&] { getApiInfo(context).apiName(); }), HasSubstr("no status object"));
  EXPECT_THAT(failure_of([&] { getApiInfo(context).apiName(); }), HasSubstr("no status object"));
  EXPECT_THAT(server.requests("/api.php"), SizeIs(1 + 3 + 2));
}

TEST_F(GameClient, PlayersAreLookedUpInChat) {
  EXPECT_EQ(lookupPlayerId("Bob Smith", context), base::WholeNumber{"123"});
  EXPECT_EQ(lookupPlayerId("#[a&b]", context), std::nullopt);
  EXPECT_THAT(server.requests().back().target, EndsWith("/submitnewchat.php?pwd=5ca1ab1e&graf=/whois+%23%5Ba%26b%5D"));
  const std::string link = R"(<a target=mainpane href="showplayer.php?who=123456789012345678901234567890">)";
  server.route("/submitnewchat.php", standin::page(link));
  EXPECT_EQ(lookupPlayerId("big", context), base::WholeNumber{"123456789012345678901234567890"});
  server.route("/submitnewchat.php", standin::page(link + link));
  EXPECT_EQ(lookupPlayerId("two", context), std::nullopt);
}

TEST_F(GameClient, TheLoginFormGoesOutWithoutTheBrowsersCookie) {
  const auto answer = postLogin(text::mkUri("/login.php"), {{"loginname", "Ann"}, {"password", ""}}, context);
  EXPECT_THAT(*answer.body, HasSubstr("Ann, ascension 1"));
  EXPECT_THAT(answer.headers, ElementsAre(Pair("Set-Cookie", "PHPSESSID=secret2; path=/")));
  EXPECT_EQ(server.requests("/login.php").at(0).header("Cookie"), "");
  EXPECT_EQ(console(), "posting login!\nset-cookie_single: PHPSESSID=***\n");
}

}  // namespace
}  // namespace wayhouse::zal
