#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lua/state.h"

namespace wayhouse::lua {

/// How a host type crosses the stack: `push` adds one value; `peek` reads one if it is of an accepted kind; `luaTypeOf`
/// is the Lua type that the host type stands for. extras.h has it for further types.
template <typename T>
struct StackValue;

/// The shape of every StackValue, given its Lua type, its test and its two conversions.
template <typename T, LuaValueType type, auto accepts, auto read, auto write>
struct StackValueOf {
  static constexpr LuaValueType luaTypeOf = type;

  static void push(LuaState lua, const T& value) { std::invoke(write, lua, value); }

  static std::optional<T> peek(LuaState lua, int index) {
    if (!std::invoke(accepts, lua, index)) return std::nullopt;
    return static_cast<T>(std::invoke(read, lua, index));
  }
};

template <>
struct StackValue<std::string> : StackValueOf<std::string, LuaValueType::TSTRING, &LuaState::isstring,
                                              &LuaState::tobytestring, &LuaState::pushstring> {};

template <>
struct StackValue<LuaInteger> : StackValueOf<LuaInteger, LuaValueType::TNUMBER, &LuaState::isnumber,
                                             &LuaState::tointeger, &LuaState::pushinteger> {};

template <typename T>
std::optional<T> peek(LuaState lua, int index) {
  return StackValue<T>::peek(lua, index);
}

}  // namespace wayhouse::lua
