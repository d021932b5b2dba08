/*
 * Drives the logging functions against a running fixture and compares what reaches the text logs,
 * the console and the SQLite page log. The text logs are read back while the session runs. The
 * page rows are queried after stop(), and so is the check that refused rows leave no log
 * directory. Passwords must come out as *** and the byte 0xE9 as \233. A log that cannot be
 * written, or a row that is refused, has to say so on the console or in the result, while the
 * other logs go on.
 */
#include "session/page_load_log.h"
#include "session/text_logs.h"
#include "state/variables.h"
#include "support/player.h"
#include "text/md5.h"

namespace wayhouse::session {
namespace {

using Logs = Player;

// Leaves the width of the padding behind UTC open; the interval test pins it by the position of
// '>'.
constexpr auto time_field = R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ UTC +)";

// The id is the hash of the leading 0a9z, as the uppercase B ends the value. For the same reason
// Abc has no value at all, and two cookies of that name give no id either.
TEST(SessionId, NeedsExactlyOneCookieValue) {
  EXPECT_EQ(getSessionId("x=1; PHPSESSID=0a9zB; y=2"), text::md5Hex("0a9z"));
  for (const auto* cookie : {"x=1", "PHPSESSID=Abc", "PHPSESSID=a; PHPSESSID=b"})
    EXPECT_FALSE(getSessionId(cookie)) << cookie;
}

// The colons count the intervals still open around a line, and the 7 passes through both levels.
// "bad" throws, so it gets no closing line and the depth stays one higher: "next" starts with :>
// although nothing encloses it.
TEST_F(Logs, IntervalsNestAndAFailedOneStaysOpen) {
  log_request_time(context, "request", text::mkUri("/a?password=x"));
  EXPECT_EQ(log_time_interval(context, "outer", [&] { return log_time_interval(context, "inner", [] { return 7; }); }),
            7);
  EXPECT_EQ(failure_of([&] { log_time_interval(context, "bad", [] { throw std::runtime_error("boom"); }); }), "boom");
  log_time_interval(context, "next", [] {});
  EXPECT_EQ(console(), "log:bad exception: boom\n");

  const auto line = [](const char* rest) { return MatchesRegex("  \\["s + time_field + rest); };
  const auto lines = log_lines("timing-log.txt");
  EXPECT_THAT(lines, ElementsAre("request: /a?password=***", line(">] outer"), line(":>] inner"),
                                 line(R"(:<] inner \([ 0-9]{5}\.[0-9]ms\))"), line("<] outer .*"), line(">] bad"),
                                 line(":>] next"), line(":<] next .*")));
  // The bracket is at 0 and the padded time fills 1 to 38, which puts the mark at 39.
  EXPECT_EQ(lines.at(1).find('>'), 39);
}

TEST_F(Logs, LinesHaveTheirFormsAndChatKeepsOnlyTheHttpLog) {
  const text::PostParams form{{{"a", "\xE9"}, {"Password", "x"}}};
  const auto start = base::now();
  for (int round = 0; round < 2; ++round) {
    // 1234550us are 1234.55ms, shown as 1234.6 and padded to eight characters, like the 0.0 in the
    // Lua log.
    http_log_line(context, text::mkUri("/p"), form, start, start + 1234550us);
    log_retrieved_file(context, "/p", form);
    log_retrieved_file(context, "/q", std::nullopt);
    lua_log_line(context, "plain");
    // The exception reaches the caller and no line is written, so "failed" is missing from the Lua
    // log below.
    failure_of([&] { lua_log_line(context, "failed", [] { throw std::runtime_error(""); }); });
    // Without this channel the second round adds to the HTTP log alone, hence two lines there and
    // no repeated ones in the other two logs.
    context.logChannels.logChan = nullptr;
  }
  const auto http_line =
      MatchesRegex("\\["s + time_field + R"(] \[  1234\.6ms] /p \[\("a","\\233"\),\("Password","\*\*\*"\)])");
  EXPECT_THAT(log_lines("http-log.txt"), ElementsAre(http_line, http_line));
  EXPECT_THAT(log_lines("files-downloaded.txt"),
              ElementsAre(R"(/p  Just [("a","\233"),("Password","***")])", "/q  Nothing"));
  EXPECT_THAT(log_lines("lua-log.txt"), ElementsAre("[     0.0ms] plain"));
}

TEST_F(Logs, ALogThatCannotBeWrittenIsReportedAndSparesTheOthers) {
  // A directory in the log's place makes opening it for writing fail even for a user whom file
  // permissions do not stop.
  std::filesystem::create_directory("lua-log.txt");
  std::filesystem::create_directory("timing-log.txt");
  log_request_time(context, "request", {});
  lua_log_line(context, "lost");
  log_retrieved_file(context, "kept", std::nullopt);
  EXPECT_THAT(log_lines("files-downloaded.txt"), SizeIs(1));
  EXPECT_THAT(console(), MatchesRegex("writelog error: timing-log.txt: .*\nlua_log_line error:lua-log.txt: .*\n"));
}

TEST_F(Logs, PageLoadRowsHaveTheirForm) {
  const auto shared = [](std::string text) { return std::make_shared<std::string>(std::move(text)); };
  // Stored as they stand; the status after names the log.
  const auto status = [&](std::string text) {
    // Name and ascensions pick the database: Hero with 0 ascensions is filed in Hero-1.
    return std::make_shared<ApiStatus>(shared(std::move(text)),
                                       *text::parse_json_object(R"({"status":{"name":"Hero","ascensions":0}})"));
  };
  const auto log = [&](const auto& before, const auto& after, const text::PostParams& form) {
    EXPECT_EQ(log_page_load(context, {.logTime = std::chrono::sys_days(2011y / 7 / 14),
                                      .logStatusBefore = status("before"),
                                      .logStatusAfter = status("after"),
                                      .logStateBefore = before,
                                      .logStateAfter = after,
                                      .logRequestedUrl = text::mkUri("/a?password=x"),
                                      .logParameters = form,
                                      .logRetrievedUrl = text::mkUri("http://game/b"),
                                      .logPageText = shared(every_byte())}),
              std::nullopt);
  };
  log(nullptr, nullptr, {});  // Where no state has ever been loaded, none is known.
  load_state();
  // Has to stay as it was when taken, though setState changes the current state next: row 2 shows
  // an empty day before and fight.hp after.
  const auto before = getLoadedState(context);
  state::setState(context, StateSet::day, "fight.hp", "\xE9");
  log(before, getLoadedState(context), {{{"b", "x y"}, {"password", "x"}}});
  // The current state holds fight.hp by now, yet row 3 expects empty sets for the missing one: it
  // is written as empty and not looked up.
  log(nullptr, before, {});
  state::unsetState(context, StateSet::session, "character");  // No row depends on what scripts do to that set.
  log(before, before, {});
  stop();
  EXPECT_THAT(console(), Not(HasSubstr("exception")));

  const auto file = "home/logs/raw/Hero-1.ascension-log.sqlite3";
  const std::string sets = R"([("character",fromList []),("ascension",fromList []),("day",fromList [)";
  const auto rows = query(file, "SELECT * FROM pageloads");
  ASSERT_THAT(rows, SizeIs(4));
  EXPECT_THAT(rows[0], HasSubstr("|after|" + sets + "])]|" + sets + "])]|"));
  // The prefix stops within the day, because midnight UTC on the 14th is still the 13th in zones
  // west of it.
  EXPECT_THAT(rows[1], StartsWith("2|2011-07-1"));
  EXPECT_THAT(rows[1],
              EndsWith("|before|after|" + sets + "])]|" + sets + R"(("fight.hp","\233")])]|)" + *getSessionId(cookie) +
                       R"(|/a?password=***|[("b","x y"),("password","***")]|http://game/b|)" + every_byte()));
  EXPECT_THAT(rows[2], HasSubstr("|after|" + sets + "])]|" + sets + "])]|"));
  // An empty form is stored as NULL, not as an empty list.
  EXPECT_THAT(rows[3], HasSubstr("|NULL|http://game/b|"));
}

TEST_F(Logs, APageWithoutBothStatusesALogOrASessionIdHasNoRowAndSaysWhy) {
  const auto known = getCachedApiStatus(context);
  const auto left_out = [&](const RequestContext& request, SharedStatus before, SharedStatus after) {
    LogItem row{};
    row.logStatusBefore = std::move(before);
    row.logStatusAfter = std::move(after);
    row.logRequestedUrl = text::mkUri("/a");
    const auto why = log_page_load(request, row);
    // A refusal is handed back rather than thrown; an empty result means that the row was
    // accepted.
    return why ? why->what() : "a row"s;
  };
  const std::string unknown = R"(InternalError "The status before or after /a is not known")";
  EXPECT_EQ(left_out(context, nullptr, known), unknown);
  EXPECT_EQ(left_out(context, known, nullptr), unknown);
  const auto without_ascension =
      std::make_shared<ApiStatus>(nullptr, *text::parse_json_object(R"({"status":{"name":"Hero"}})"));
  EXPECT_EQ(left_out(context, known, without_ascension), R"(InternalError "Error parsing API number ascensions")");
  auto connection = context.connection();
  // Clears the id in a copy, so the fixture's own context keeps its session.
  connection.sessionId.reset();
  auto no_cookie = context;
  no_cookie.requestResources.connection = std::make_shared<ConnectionType>(connection);
  EXPECT_EQ(left_out(no_cookie, known, known), R"(InternalError "the request has no session cookie")");
  stop();
  // Even the directory is missing, so a refused row must not open a log first.
  EXPECT_FALSE(std::filesystem::exists("home/logs"));
}

}  // namespace
}  // namespace wayhouse::session
