#pragma once

#include <string>
#include <vector>

#include "base/strings.h"
#include "lua/state.h"
#include "text/json.h"

// Between Lua tables and the program's own values. Each push adds one value; where a key repeats, the later wins.
namespace wayhouse::scripting {

/// A table with one field per element: `push_field` pushes its key and then its value.
void push_table(lua::LuaState lua, const auto& elements, auto push_field) {
  lua.newtable();
  for (const auto& element : elements) {
    push_field(element);
    lua.settable(-3);
  }
}

/// A table with the elements at the keys from 1 on: `push_element` pushes one.
void push_array(lua::LuaState lua, const auto& elements, auto push_element) {
  lua::LuaInteger key = 0;
  push_table(lua, elements, [&](const auto& element) {
    lua.pushinteger(++key);
    push_element(element);
  });
}

void push_string_array(lua::LuaState lua, const std::vector<std::string>& texts);
void push_string_table(lua::LuaState lua, const base::TextPairs& fields);

/// Null becomes nil, so it leaves a hole in an array and no field in an object.
void push_jsvalue(lua::LuaState lua, const text::JsonValue& value);

/// Reads the table on top as an object, and leaves it there. A table inside it is an array if it has an element 1 or
/// is empty. Throws UserError for what JSON cannot hold.
text::JsonObject lua_table_to_jsobject(lua::LuaState lua);

/// Reads a script's parameter table, `{ { key = "a", value = "1" }, ... }`, at an index counted from the bottom.
/// Throws UserError for any other shape.
base::TextPairs read_params_table(lua::LuaState lua, int index);

}  // namespace wayhouse::scripting
