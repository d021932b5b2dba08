#include "base/notation.h"
#include "gamedata/update.h"
#include "support/scripted.h"

namespace wayhouse::scripting {
namespace {

class HostFunctions : public Scripted {
 protected:
  HostFunctions() {
    for (const auto* name : {"CLIENT_REPO", "BOT", "USERSCRIPT", "MAKER"})
      set_env("WAYHOUSE_"s + name + "_URL", server.url());
    gamedata::DataFileUpdater({}).update_data_files();
    console();
    server.forget_requests();
  }

  /// Pairs of Lua expressions and what they give.
  void expect_values(const base::TextPairs& cases, const std::string& script = "automate") {
    for (const auto& [expression, value] : cases) EXPECT_EQ(eval("return " + expression, script), value) << expression;
  }
};

TEST_F(HostFunctions, EachWorksAtItsLevelsAndIsAbsentAtTheOthers) {
  struct Case {
    std::string call;
    std::string result;
    std::string levels = "automate intercept printer process-page chat sendchat";
  };
  const std::string page_levels = "automate intercept printer process-page";
  const std::vector<Case> cases{{"make_href('/a')", "/a"},
                                {"get_semirare_encounters()[1]", "All The Rave"},
                                {"get_inventory_counts()[25] + 1", "4"},
                                {"get_status_info().lastadv.name", "The Doorstep"},
                                {"json_to_table('[7]')[1]", "7"},
                                {"table_to_json({})", "{}"},
                                {"get_item_data_by_id('7').name", "Plum Cordial"},
                                {"get_item_data_by_name('Plum Cordial').drunkenness", "2"},
                                {"get_fallback_choicespoilers()[12][2]", "nothing"},
                                {"get_pulverize_groups()[2].items[25], get_pulverize_groups()[2].label", "true|Dust"},
                                {"get_faxbot_monsterlist()[1].command", "rat"},
                                {"get_current_wayhouse_version()", "3.0-release-candidate-1-alpha"},
                                {"get_latest_wayhouse_version()", "3.1"},
                                {"wayhouse_log_time_interval('x', 5, function() return 1, 2 end)", "5|1|2"},
                                {"can_read_state()", "yes"},
                                {"parse_table_string('[]')", "return {  }"},
                                {"get_recipes():sub(1, 7)", "[(\"Plum"},
                                {"get_raw_charpane_text()", "Hero, ascension 1, day 1, 0 turns played"},
                                {"wayhouse_debug_print(1)", "nil"},
                                {"set_state('fight', 'a', 1)", "nil", "automate intercept process-page"},
                                {"get_state('day', 'fight.a')", "1", page_levels},
                                {"reset_fight_state(), get_state('fight', 'a')", "nil|", "printer process-page"},
                                {"submit_page('GET', '/charpane.php'):sub(1, 4)", "Hero", "automate intercept"},
                                {"async_submit_page('GET', '/charpane.php')():sub(1, 4)", "Hero", "automate intercept"},
                                {"get_api_itemid_info(-5)().name", "item -5", page_levels},
                                {"get_character_name()", "Hero", "chat sendchat"},
                                {"get_player_id('Bob Smith'), get_player_id('Nobody')", "123|-1", "chat sendchat"},
                                {"set_chat_state('k', 'v')", "nil", "chat sendchat"},
                                {"get_chat_state('k'), get_chat_state('none')", "v|", "chat sendchat"},
                                {"block_lua_scripting()", ""}};
  const auto reference = platform::read_file(WAYHOUSE_SOURCE_DIR "/docs/scripting.md");
  for (const auto& [call, result, levels] : cases) {
    const auto name = call.substr(0, call.find('('));
    for (const auto* script : {"automate", "intercept", "printer", "process-page", "chat", "sendchat"}) {
      const bool present = base::contains(levels, script);
      EXPECT_EQ(eval("return " + (present ? call : name), script), present ? result : "nil")
          << name << " in " << script;
    }
    EXPECT_THAT(reference, HasSubstr("| `" + name + "("));
  }
  EXPECT_EQ(eval("submit_page()"), "user error (Scripted file downloads blocked.)");
}

TEST_F(HostFunctions, LinksAreBuiltFromParameterTables) {
  expect_values({
      {"make_href('http://h/a#f', nil, 3)", "http://h/a#f"},
      {"make_href('/a', {})", "/a?"},
      {R"(make_href('http://h/a#f', { { key = 'b[]', value = 'x y#&\233', more = '' }, nil, 3 }))",
       "/a?b%5B%5D=x+y%23%26%E9"},
      {"make_href('a.php')", "user error (make_href error: unknown url a.php)"},
      {"make_href('/a?password=1')", "user error (make_href error: unknown url /a?password=***)"},
      {"make_href('/a b')", R"(user error (make_href error: unknown url "/a b"))"},
      {"make_href({})", "user error (Wrong parameters to make_href)"},
      {"make_href('', 1)", "user error (make_href parameter 2 is not a table)"},
      {"make_href('', { 'a' })", "user error (Wrong types for params table)"},
      {"make_href('', { { key = 'a', value = 1 } })",
       "user error (Table keys/values are not strings: (TSTRING,TNUMBER))"},
      {"make_href('', { { key = 'a' } })", "user error (key or value missing from param table)"},
  });
  console();
  eval("make_href()");
  EXPECT_EQ(console(), "lua error in make_href: user error (Not enough parameters to make_href)\n");
}

TEST_F(HostFunctions, PagesAreSubmittedToTheGameOnly) {
  server.route("/echo", [](const auto& request) { return standin::page(request.method + " " + request.body); });
  expect_values({
      {"submit_page('GET', 'http://far.invalid/echo#x', { { key = 'a', value = '#' } })",
       "GET |" + server.url() + "/echo?a=%23"},
      {"async_submit_page('POST', '/echo', { { key = 'a', value = '#' } })()", "POST a=#|" + server.url() + "/echo"},
      {"select(2, submit_page('GET', 'http://x//far.invalid/')):sub(1, 16)", "http://127.0.0.1"},
      {"submit_page('GET')", "user error (Not enough parameters to submit_page)"},
      {"submit_page('get', '/a?')", "user error (submit_page error: unknown url /a?)"},
      {"submit_page('get', '/a')", R"(user error (submit_page error: unknown method "get", should be GET or POST))"},
      {"async_submit_page('POST', '/a')", "user error (async_submit_page error: parameters Nothing not recognized.)"},
  });
  std::string labels;
  for (const auto& line : log_lines("lua-log.txt"))
    labels += base::replace_all(line.substr(13), server.url(), "") + "\n";
  EXPECT_THAT(
      labels,
      HasSubstr(
          "> submit_page_func\nsubmit_page GET\nsubmit_page results\nsubmit_page\n< submit_page_func /echo?a=%23\n"));
  EXPECT_THAT(
      labels,
      HasSubstr("> async_submit_page_func\nasync_submit_page POST\nasync_submit_page results\nasync_submit_page\n"
                "< async_submit_page_func requested\n< async_submit_page_func result /echo\n"));
}

TEST_F(HostFunctions, AsynchronousRequestsAreOnTheWireBeforeAnyAnswer) {
  // The game answers nothing until the connection, which has carried one status request, has all that it takes.
  server.route("/n", [](const auto& request) {
    return standin::Reply{.bytes = standin::page(request.param("n")).bytes,
                          .held_until_request = request.param("n") == "1" ? 80U : 0U};
  });
  EXPECT_EQ(eval(R"(
    local pending, sum = {}, 0
    for n = 1, 50 do pending[n] = async_submit_page("GET", "/n", { { key = "n", value = tostring(n) } }) end
    async_submit_page("GET", "/charpane.php")
    collectgarbage()
    for n = 50, 1, -1 do sum = sum + n * coroutine.wrap(function() return pending[n]() end)() end
    return sum, (pending[7]()))"),
            "42925|7");
  // Each page of the script is logged once.
  EXPECT_THAT(log_lines("files-downloaded.txt"), AllOf(testing::Contains(StartsWith("/n?")).Times(50),
                                                       testing::Contains(StartsWith("/charpane.php")).Times(1)));
  EXPECT_THAT(server.requests("/n"), SizeIs(50));
}

TEST_F(HostFunctions, StateAccessIsRestricted) {
  expect_values({
      {"set_state('session', 'a', 'x'), set_state('session', 'a', ''), get_state('session', 'a')", "nil|nil|"},
      {"set_state('character', 'a', 'x')", R"(user error (cannot write to stateset "character"))"},
      {"get_state('request', 'a')", R"(user error (cannot read stateset "request"))"},
  });
  EXPECT_FALSE(getLoadedState(context)->stateMaps[session::StateSet::session].contains("a"));
  context.stateReadable = false;
  expect_values(
      {{"can_read_state()", "no"},
       {"get_state('x', 'a')", R"(user error (Error: Trying to get state "a" before state is available.))"},
       {"set_state('x', 'a', '')", R"(user error (Error: Trying to set state "a" before state is available.))"},
       {"reset_fight_state()", R"(InternalError "Invalid state while trying to read")"}},
      "process-page");
  EXPECT_EQ(console(), "");
}

TEST_F(HostFunctions, OsExecuteRunsAShellCommandAndRefusesWhatIsNone) {
  expect_values({{"os.execute('exit 0'), os.execute()", "0|1"},
                 {"select(2, pcall(os.execute, {}))", "bad argument #1 to '?' (string expected, got table)"}});
}

TEST_F(HostFunctions, ChatStateChangesMadeAtOnceAreAllKept) {
  write("chat",
        "return function() local id = os.tmpname() os.remove(id) for i = 1, 5 do set_chat_state(id .. i, '') end "
        "return '' end");
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 6; ++i) threads.emplace_back([&] { run("chat"); });
  }
  EXPECT_EQ(std::ranges::count(platform::read_file("home/state/chat-Hero.state"), '('), 30);
}

TEST_F(HostFunctions, JsonCrossesInBothDirections) {
  expect_values({
      {R"(unpack(json_to_table('[1.5,null,"a\\u0000b",true]\n'), 1, 4))", "1.5|nil|a\0b|true"s},
      {R"(json_to_table('{"1":1,"1":2}')['1'], json_to_table('{"1":1}')[1])", "2|nil"},
      {"#json_to_table(('['):rep(200) .. (']'):rep(200))", "1"},
      {"json_to_table(' []')", "user error (the text is not a JSON object or array)"},
      {"json_to_table()", "user error (json_to_table needs a string)"},
      {R"(table_to_json({ 0.01, { 3.0, 'a\0\233', x = 1 }, {}, { [2.5] = false } }))",
       "{\"1\":1.0e-2,\"2\":[3,\"a\\u0000\xE9\"],\"3\":[],\"4\":{\"2.5\":false}}"},
      {"table_to_json({ print })", "user error (Unhandled type for lua_to_jsvalue: TFUNCTION)"},
      {"table_to_json({ [true] = 1 })", "user error (a key of type boolean has no JSON form)"},
      {"table_to_json({ 1 / 0 })", "user error (JSON has no form for a number that is not finite)"},
      {"table_to_json({}, 1)", "user error (table_to_json needs a table)"},
      {"table_to_json()", "user error (table_to_json needs a table)"},
  });
  const auto nested = [&](int depth) {
    return eval(fmt::format("local t = {{}} for i = 2, {} do t = {{ a = t }} end return #table_to_json(t)", depth));
  };
  EXPECT_EQ(nested(200), "1196");
  EXPECT_THAT(nested(201), HasSubstr("nested too deeply"));
  EXPECT_THAT(eval("local t = {} t.a, t.b = t, t table_to_json(t)"), HasSubstr("contains itself"));
}

TEST_F(HostFunctions, ParametersLoadAsLuaWithEveryByte) {
  std::string value;
  for (const char c : every_byte()) value += {c, '1', c, 'H'};
  params = {{"a", "b"}, {"\x7F\n", value}};
  EXPECT_EQ(eval("return loadstring(parse_table_string(input.raw_input_params))()[2].value"), value);
  EXPECT_THAT(eval("return parse_table_string(input.raw_input_params)"),
              StartsWith(R"(return { [1] = { key = "a", value = "b" }, [2] = { key = "\127\n", value = "\0001\000H)"));
  EXPECT_EQ(eval("return parse_table_string('[] ')"), "");
  EXPECT_EQ(console(), "parse_table_string error: \"[] \"\n");
}

TEST_F(HostFunctions, TheRecipeReaderOfTheReferenceTakesEveryByte) {
  const auto reference = platform::read_file(WAYHOUSE_SOURCE_DIR "/docs/scripting.md");
  const auto start = reference.find("```lua\n", reference.find("The recipe file")) + 7;
  const auto example = reference.substr(start, reference.find("```", start) - start);
  EXPECT_EQ(eval(example), "");

  std::string name;
  for (const char c : every_byte()) name += {c, '1', c, 'H'};
  const std::vector<std::pair<int, std::string>> ingredients{{1, "ice"}, {2, name}};
  platform::write_file("cache/data/recipes",
                       base::show(std::vector<std::pair<std::string, base::TextPairs>>{
                           {name, {{"type", "cocktailcrafting"}, {"ingredients", base::show(ingredients)}}},
                           {"brandy", {{"type", "still"}, {"ingredient", base::show(name)}}}}));
  const auto reader = example.substr(0, example.find("\nfor "));
  EXPECT_EQ(eval(reader + " local recipes = read_printed(get_recipes()) return recipes[1][1], "
                          "read_printed(recipes[1][2][2][2])[2][2], read_printed(recipes[2][2][2][2])"),
            name + "|" + name + "|" + name);
  EXPECT_THAT(log_lines("lua-log.txt"), testing::Contains(HasSubstr("Plum Cordial takes ice as ingredient 2")));
}

TEST_F(HostFunctions, BrokenDataFailsOnlyWhatNeedsIt) {
  platform::remove_file("cache/data/items");
  expect_values(
      {{"get_item_data_by_id({})", ""}, {"get_item_data_by_id(1)", "cache/data/items: No such file or directory"}});
  platform::write_file("cache/data/items", R"([[("name","a"),("v","1")],[("name","a"),("v","2"),("id","1")]])");
  platform::write_file("cache/data/choice-spoilers", R"([[("choice number","1 ")]])");
  expect_values({{"get_item_data_by_name('a').v, get_item_data_by_name('A')", "2"},
                 {"get_item_data_by_id(1)", R"(InternalError "An item in the data file has no usable id")"},
                 {"get_fallback_choicespoilers()",
                  R"x(InternalError "Invalid choice spoiler, id: [(\"choice number\",\"1 \")]")x"}});
  console();
  platform::write_file("cache/data/semirares", "[1]");
  EXPECT_EQ(eval("get_semirare_encounters()"), R"(InternalError "Failed to read data file: cache/data/semirares")");
  EXPECT_THAT(
      console(),
      StartsWith("=== ERROR ===\nError reading data file: cache/data/semirares\n[1]\n=== ERROR ===\nlua error in "));

  server.route("/api.php", standin::page("<html>"));
  expect_values(
      {{"get_api_itemid_info('x')", ""}, {"get_api_itemid_info(1)()", "Error loading API, page returned: <html>"}});
  EXPECT_THAT(
      console(),
      HasSubstr("API item returned:\n  ===\n\n<html>\n\n  ===\n\n\nlua error in get_api_itemid_info_callback: "));
}

TEST_F(HostFunctions, ATimedFunctionThatFailsStillEndsItsInterval) {
  EXPECT_EQ(eval("wayhouse_log_time_interval('work', function() error('boom', 0) end)"), "user error (boom)");
  EXPECT_THAT(log_lines("timing-log.txt"), testing::Contains(HasSubstr(":<] lua:work (")));
}

}  // namespace
}  // namespace wayhouse::scripting
