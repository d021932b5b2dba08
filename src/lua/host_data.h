#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

#include <lua.hpp>

#include "lua/state.h"

// Private to this folder.
namespace wayhouse::lua {

/// What the binding keeps for one state. It lives outside Lua, where no script can forge, swap or leak it.
struct HostData {
  /// By the address of the userdata that stands for them.
  std::unordered_map<const void*, std::shared_ptr<const LuaCFunction>> functions;

  /// Handed from LuaState::protect to the C function that runs it.
  const std::function<void()>* protected_work = nullptr;

  static HostData& of(lua_State* state) {
    void* data = nullptr;
    lua_getallocf(state, &data);
    return *static_cast<HostData*>(data);
  }
};

}  // namespace wayhouse::lua
