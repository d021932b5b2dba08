#pragma once

#include <functional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lua/stack_value.h"
#include "lua/state.h"

// Functions of the program that a script can call.
namespace wayhouse::lua {

/// Pushes a callable userdata. The function is released when Lua collects that, or at the latest with the state.
void pushimportedfunction(LuaState lua, LuaCFunction function);

namespace detail {

[[noreturn]] void reportargerror(LuaState lua, int index, LuaValueType expected);

template <typename T>
T read_argument(LuaState lua, int index) {
  auto value = peek<T>(lua, index);
  if (!value) reportargerror(lua, index, StackValue<T>::luaTypeOf);
  return *std::move(value);
}

template <typename... Types, int... positions>
std::tuple<Types...> read_arguments([[maybe_unused]] LuaState lua, std::integer_sequence<int, positions...>) {
  return {read_argument<Types>(lua, positions + 1)...};
}

}  // namespace detail

/// Adapts an ordinary function. Its arguments are read in order and further ones ignored; a missing or ill-typed one
/// is Lua's usual "bad argument" error. It has one result, nil if it returns void.
template <typename Result, typename... Parameters>
LuaCFunction wraptypedfunction(std::function<Result(Parameters...)> function) {
  return [function = std::move(function)](LuaState lua) {
    const auto arguments = detail::read_arguments<std::decay_t<Parameters>...>(
        lua, std::make_integer_sequence<int, sizeof...(Parameters)>());
    if constexpr (std::is_void_v<Result>) {
      std::apply(function, arguments);
      lua.pushnil();
    } else {
      StackValue<Result>::push(lua, std::apply(function, arguments));
    }
    return 1;
  };
}

template <typename Function>
void pushtypedfunction(LuaState lua, Function function) {
  pushimportedfunction(lua, wraptypedfunction(std::function(std::move(function))));
}

/// Makes it a global.
template <typename Function>
void registertypedfunction(LuaState lua, std::string_view name, Function function) {
  pushtypedfunction(lua, std::move(function));
  lua.setglobal(name);
}

}  // namespace wayhouse::lua
