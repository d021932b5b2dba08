#include "support/scripted.h"

namespace wayhouse::scripting {
namespace {

using Runner = Scripted;

constexpr auto counter = "local runs = 0 return function() runs = runs + 1 return runs end";

TEST_F(Runner, EachScriptGetsItsOwnFields) {
  const auto fields =
      R"(local all = {} for k, v in pairs(input) do all[#all + 1] = k .. "=" .. v end table.sort(all) return unpack(all))";
  const std::string request = R"(raw_input_params=[("a","1")]|requestpath=/asked.php|requestquery=?a=1|text=)";
  for (const auto* script : {"process-page", "automate", "printer", "chat"}) {
    EXPECT_EQ(eval(fields, script), "path=/got.php|query=|" + request + "the page");
  }
  EXPECT_EQ(eval(fields, "sendchat"), request);
  EXPECT_EQ(eval(fields, "intercept"), base::replace_all(request, "|requestpath", "|request_type=POST|requestpath"));
  EXPECT_THAT(log_lines("lua-log.txt"),
              testing::IsSupersetOf(
                  {EndsWith(R"(ms] run_lua_code:scripts/chat.lua [Just "/got.php", param length 11, no text])"),
                   EndsWith("ms] run_lua_code:scripts/sendchat.lua [Nothing, param length 11, no text]")}));
}

TEST_F(Runner, InstancesAreKeptOnlyForPageScriptsWithReadableState) {
  write("printer", counter);
  write("chat", counter);
  EXPECT_EQ(run("printer"), "1");
  write("printer", "return function() return 'edited' end");
  EXPECT_EQ(run("printer"), "2");
  EXPECT_EQ(run("chat") + run("chat"), "11");
  context.stateReadable = false;
  EXPECT_EQ(run("printer"), "edited");
  context.stateReadable = true;
  EXPECT_EQ(run("printer"), "3");
  forget_instances();
  EXPECT_EQ(run("printer"), "edited");
}

TEST_F(Runner, ARunIsTimedStepByStep) {
  write("chat", counter);
  run("chat");
  std::string starts;
  for (const auto& line : log_lines("timing-log.txt")) {
    if (base::contains(line, ">] ")) starts += line.substr(39) + "\n";
  }
  EXPECT_EQ(starts,
            ">] read state from db\n>] setup lua instance: scripts/chat.lua|whenever\n:>] setup lua: scripts/chat.lua\n"
            ":>] do lua loading code: scripts/chat.lua\n>] prepare for lua code\n>] run lua code: scripts/chat.lua\n"
            ">] retrieving results\n>] close lua\n");
}

TEST_F(Runner, AFailedSetUpIsReportedAndNotKept) {
  EXPECT_THAT(failure_of([&] { run("printer"); }), HasSubstr("scripts/printer.lua: No such file"));
  console();
  write("printer", "x =");
  const std::string syntax = R"([string "x ="]:1: unexpected symbol near '<eof>')";
  EXPECT_EQ(run("printer"), "failed: error 3 loading code (scripts/printer.lua):\n" + syntax);
  EXPECT_EQ(console(), "luaload error!\nluaload error, top = 2\nluaload error: " + syntax + "\n");
  write("printer", "error('x', 0)");
  EXPECT_EQ(run("printer"), "failed: error running loading code (scripts/printer.lua):\nx");
  EXPECT_THAT(console(), StartsWith("lua error!\nlua error, top = 2\nlua error: x\ntraceback: \nstack traceback:\n"));
  write("printer", "local forgot_to_return = function() end");
  EXPECT_THAT(run("printer"), EndsWith("the script must return a function"));

  write("printer", "return 'extra', function() return 'works' end");
  EXPECT_EQ(run("printer") + run("printer"), "worksworks");
  EXPECT_EQ(console(), "Warning: Lua top is 2\n");
}

TEST_F(Runner, ErrorsAndWrongResultsAreReported) {
  write("process-page",
        "local runs = 0 return function() runs = runs + 1 if runs == 1 then error('boom', 0) end return runs end");
  EXPECT_EQ(run("process-page"), "failed: error running code (scripts/process-page.lua):\nboom");
  EXPECT_THAT(
      console(),
      StartsWith("lua-call error!\nlua-call error, top = 2\nlua-call error: boom\ncall-traceback: \nstack traceback:"));
  EXPECT_EQ(run("process-page"), "2");

  const std::vector<std::array<std::string, 3>> cases{
      {"printer", "", "Lua printer call error, return values = []"},
      {"sendchat", "nil", "Lua chat call error, return values = [Nothing]"},
      {"automate", R"("a\0", 1)", R"(Lua automate call error, return values = [Just "a\NUL",Just "1"])"},
      {"intercept", "'page', {}", R"(Lua intercept call error, return values = [Just "page",Nothing])"}};
  for (const auto& [script, values, message] : cases) {
    write(script, "return function() return " + values + " end");
    EXPECT_EQ(run(script), "failed: " + message);
  }
  EXPECT_EQ(console(), "");
}

TEST_F(Runner, AHostileScriptGetsAnErrorAndTheNextRunWorks) {
  for (const auto* attack : {
           "error({})",
           "error(nil)",
           "local function f() return 1 + f() end f()",
           "local function f() wayhouse_log_time_interval('x', f) end f()",
           "setmetatable(_G, { __index = error, __newindex = error }) error('x')",
           "make_href('/', setmetatable({}, { __index = function() error({}) end }))",
           "table_to_json({ setmetatable({}, { __index = function() return 0 end }) })",
           "local function deep() local t = setmetatable({}, { __index = function() return table_to_json(deep()) end })"
           " for i = 1, 190 do t = { t } end return t end table_to_json(deep())",
           "getmetatable(make_href).__call(42)",
           "getmetatable(make_href).__gc(make_href) make_href('/')",
           "coroutine.wrap(function() wayhouse_log_time_interval('x', coroutine.yield) end)()",
           "return unpack({}, 1, 7999)",
           // A finalizer that fails in the host's own next allocation, which is for turning the result into text.
           "collectgarbage() collectgarbage('setstepmul', 0) getmetatable(newproxy(true)).__gc = function() "
           "error('late') end"
           " collectgarbage('restart') return 1.5",
       }) {
    std::filesystem::remove("attacked");
    write("automate",
          "return function() local file = io.open('attacked') if file then file:close() return 'works' end "
          "io.open('attacked', 'w'):close() "s +
              attack + " end");
    forget_instances();
    EXPECT_THAT(run("automate"), StartsWith("failed: ")) << attack;
    EXPECT_EQ(run("automate"), "works") << attack;
  }
}

TEST_F(Runner, ScriptsThatGuardOrReplaceTheirGlobalsWorkAndGetTheirOwnErrors) {
  const std::string forbid = "{ __index = function(_, name) error('undeclared ' .. name) end, __newindex = error }";
  const base::TextPairs cases{{"setmetatable(_G, " + forbid + ")", ""},
                              {"", "setfenv(0, setmetatable({}, { __index = _G }))"},
                              {"setfenv(0, setmetatable({}, " + forbid + "))", ""}};
  for (const auto& [at_set_up, in_each_run] : cases) {
    write("printer", fmt::format("{} local runs = 0 return function() {} runs = runs + 1 "
                                 "if runs == 3 then error('my own', 0) end return runs end",
                                 at_set_up, in_each_run));
    forget_instances();
    for (const auto* result : {"1", "2", "failed: error running code (scripts/printer.lua):\nmy own", "4"})
      EXPECT_EQ(run("printer"), result) << at_set_up << in_each_run;
  }
}

TEST_F(Runner, RunsOfOneInstanceTakeTurns) {
  write("process-page", counter);
  run("process-page");
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        for (int n = 0; n < 50; ++n) run("process-page");
      });
    }
  }
  EXPECT_EQ(run("process-page"), "402");
}

}  // namespace
}  // namespace wayhouse::scripting
