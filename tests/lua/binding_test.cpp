/*
 * Checks the layer between C++ and Lua: calls in both directions, the conversion of values and the
 * lifetime of host functions. The Binding fixture opens a Lua state with the standard libraries,
 * and run executes a chunk in it and returns its result or error as text. Several tests also look
 * at the height of the stack, which must be right after failures as well.
 */
#include "base/errors.h"
#include "lua/extras.h"
#include "lua/host_function.h"
#include "platform/files.h"
#include "support/sandbox.h"

namespace wayhouse::lua {
namespace {

class Binding : public Sandbox {
 protected:
  Binding() { lua.openlibs(); }

  /// The chunk's one result, or its error.
  std::string run(const std::string& source) {
    // A failed load and a failed pcall both leave their message on top of the stack, just where a
    // result would be. One read and one pop therefore serve all three outcomes.
    if (load(lua, source, "=test") == 0) lua.pcall(0, 1, 0);
    auto text = lua.tobytestring(-1);
    lua.pop(1);
    return text;
  }

  OwnedState state;
  LuaState lua = state.get();
};

TEST_F(Binding, TypedFunctionsCheckTheirArgumentsBeforeTheyRun) {
  int calls = 0;
  registertypedfunction(lua, "join", [&](const std::string& a, const std::string& b) { return ++calls, a + b; });
  registertypedfunction(lua, "nothing", [] {});
  registertypedfunction(lua, "refuse", []() -> std::string { throw base::UserError("no"); });
  // The number is converted to text, the surplus table is ignored, and the zero byte inside the
  // string survives.
  EXPECT_EQ(run(R"(return join("a\0", 1.5, {}))"),
            "a\0"
            "1.5"s);
  EXPECT_EQ(run("return join('a')"), "bad argument #2 to '?' (string expected, got no value)");
  EXPECT_EQ(run("return join({}, nil)"), "bad argument #1 to '?' (string expected, got table)");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(run("return select('#', nothing()) .. type(nothing)"), "1userdata");
  EXPECT_EQ(run("return refuse()"), "user error (no)");
}

TEST_F(Binding, HostFunctionsAreReleasedOnceWhateverAScriptDoes) {
  const auto token = std::make_shared<int>();
  // Each function holds a copy of the token, so the count starts at 4. Collecting one brings it to
  // 3, and two calls of __gc on another may take away just one more.
  for (const auto* name : {"dropped", "freed", "kept"}) registertypedfunction(lua, name, [token] {});
  run("dropped = nil collectgarbage()");
  EXPECT_EQ(token.use_count(), 3);
  EXPECT_THAT(run("meta = getmetatable(freed) meta.__gc(freed) meta.__gc(freed) meta.__gc(io.stdout) meta.__gc() "
                  "return freed()"),
              HasSubstr("not a host function"));
  EXPECT_EQ(token.use_count(), 2);
  for (const auto* argument : {"", "1", "io.stdout"})
    EXPECT_THAT(run("return meta.__call("s + argument + ")"), HasSubstr("not a host function"));

  run("meta.__gc = nil");
  {
    // Moving the state into this block closes Lua at its end, so the token can be checked
    // afterwards. The fixture's lua handle must not be used from then on.
    const auto closing = std::move(state);
  }
  EXPECT_EQ(token.use_count(), 1);
}

TEST_F(Binding, ProtectKeepsTheStackAndCatchesLuaErrors) {
  lua.pushstring("below");
  lua.protect([&] { lua.pushstring(lua.tobytestring(1) + " and above"); });
  EXPECT_EQ(lua.tobytestring(2), "below and above");
  EXPECT_EQ(failure_of([&] { lua.protect([] { throw std::runtime_error("ours"); }); }), "ours");
  EXPECT_EQ(lua.gettop(), 2);
  EXPECT_THROW(lua.protect([&] { lua.pushnil(), lua.pushnil(), lua.gettable(-2); }), LuaError);
}

TEST_F(Binding, PeekAcceptsOnlyItsOwnKinds) {
  lua.pushstring("12");
  lua.pushnil();
  lua.pushinteger(3);
  EXPECT_EQ(peek<int>(lua, 1), 12);
  EXPECT_EQ(peek<LuaNumber>(lua, 2), std::nullopt);
  EXPECT_EQ(peek<bool>(lua, 2), std::nullopt);
  EXPECT_TRUE(peek<Nil>(lua, 2));
  EXPECT_FALSE(peek<Nil>(lua, 4));
  EXPECT_EQ(peek<std::string>(lua, 3), "3");
  // Reading a number as text in place would turn the stack slot into a string, so it has to be
  // done on a copy.
  EXPECT_EQ(lua.luatype(3), LuaValueType::TSTRING);
  StackValue<LuaState>::push(lua, lua);
  EXPECT_EQ(peek<LuaState>(lua, -1), lua);
}

TEST_F(Binding, TheHostCallsScriptFunctionsByDottedName) {
  // Empty parts between the dots are skipped, but a name needs at least one real part, as the lone
  // dot below shows.
  EXPECT_EQ(callglobalfunc<std::string>(lua, ".string..rep", "ab"s, 2), "abab");
  EXPECT_EQ(failure_of([&] { callglobalfunc<int>(lua, "getfenv", 0); }),
            "user error (Incorrect result type (number expected, got table))");
  EXPECT_EQ(failure_of([&] { callglobalproc(lua, "error", "boom"s); }), "user error (boom)");
  EXPECT_THAT(failure_of([&] { callglobalproc(lua, "."); }), StartsWith("InternalError"));
  EXPECT_EQ(lua.gettop(), 0);
}

TEST_F(Binding, ChunksAreDumpedAndLoadedAndEntryPointsFreed) {
  auto twice = makecfunction(wraptypedfunction(std::function([](LuaNumber x) { return 2 * x; })));
  pushcfunction(lua, twice);
  lua.setglobal("twice");
  platform::write_file("chunk.lua", "return type(twice) .. twice(21)");
  ASSERT_EQ(loadfile(lua, "chunk.lua"), 0);
  const auto compiled = dump(lua);
  EXPECT_EQ(run(compiled), "function42");
  freecfunction(twice);
  // The global twice still exists after the release, so calling it must raise an error and not
  // reach the freed entry point.
  EXPECT_THAT(run(compiled), HasSubstr("released"));
}

}  // namespace
}  // namespace wayhouse::lua
