#include "lua/host_function.h"

#include <fmt/core.h>

#include "lua/host_data.h"

namespace wayhouse::lua {
namespace {

// A script can take these two out of the metatable and call them with anything. They go by the table of host data,
// which holds exactly the userdata that we made and have not released.

int hsmethod__call(lua_State* state) {  // NOLINT(bugprone-reserved-identifier): named after its metamethod
  const LuaState lua(state);
  try {
    const auto& functions = HostData::of(state).functions;
    const auto found = functions.find(lua_touserdata(state, 1));
    if (found == functions.end()) throw std::runtime_error("attempt to call a value that is not a host function");
    const auto function = found->second;  // Our own reference: from here on the userdata may be collected.
    lua.remove(1);
    return (*function)(lua);
  } catch (const std::exception& error) {
    lua_settop(state, 0);
    lua.pushstring(error.what());
    return -1;
  }
}

int hsmethod__gc(lua_State* state) {  // NOLINT(bugprone-reserved-identifier): named after its metamethod
  if (lua_gettop(state) > 0) HostData::of(state).functions.erase(lua_touserdata(state, -1));
  return 0;
}

int callimportedfunction(lua_State* state) {
  const int count = hsmethod__call(state);
  return count < 0 ? lua_error(state) : count;
}

}  // namespace

void pushimportedfunction(LuaState lua, LuaCFunction function) {
  lua_State* state = lua.raw();
  const void* handle = lua_newuserdata(state, sizeof handle);
  HostData::of(state).functions[handle] = std::make_shared<LuaCFunction>(std::move(function));
  if (luaL_newmetatable(state, "ImportedFunctionMetatable") != 0) {
    lua_pushcfunction(state, hsmethod__gc);
    lua_setfield(state, -2, "__gc");
    lua_pushcfunction(state, callimportedfunction);
    lua_setfield(state, -2, "__call");
  }
  luaL_checktype(state, -1, LUA_TTABLE);
  lua_setmetatable(state, -2);
}

void detail::reportargerror(LuaState lua, int index, LuaValueType expected) {
  throw std::invalid_argument(fmt::format("bad argument #{} to '?' ({} expected, got {})", index, type_name(expected),
                                          type_name(lua.luatype(index))));
}

}  // namespace wayhouse::lua
