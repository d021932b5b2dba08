#include "scripting/tables.h"

#include <fmt/core.h>

#include "base/errors.h"

namespace wayhouse::scripting {
namespace {

using lua::LuaState;
using lua::LuaValueType;

/// For one more level of nesting: a table, a key, a value and a copy of one.
void reserve_stack(LuaState lua) {
  if (!lua.checkstack(4)) throw base::UserError("no room on the Lua stack");
}

/// Calls `visit` with each of the elements 1, 2, ... on top of the stack, up to the first nil.
void for_each_element(LuaState lua, int table, auto visit) {
  // A table whose __index has an answer for every key would never end.
  const auto limit = static_cast<lua::LuaInteger>(lua.objlen(table)) + 1'000'000;
  for (lua::LuaInteger key = 1; key <= limit; ++key) {
    lua.pushinteger(key);
    lua.gettable(table);
    const bool present = !lua.isnil(-1);
    if (present) visit();
    lua.pop(1);
    if (!present) return;
  }
  throw base::UserError("the table's elements do not end");
}

/// Calls `visit` with each key and its value on top of the stack.
void for_each_field(LuaState lua, int table, auto visit) {
  for (lua.pushnil(); lua.next(table); lua.pop(1)) visit();
}

struct JsonPusher {
  LuaState lua;

  void operator()(std::nullptr_t) const { lua.pushnil(); }
  void operator()(bool value) const { lua.pushboolean(value); }
  void operator()(const text::JsonNumber& number) const { lua.pushnumber(text::to_double(number)); }
  void operator()(const std::string& text) const { lua.pushstring(text); }

  void operator()(const text::JsonArray& array) const {
    reserve_stack(lua);
    push_array(lua, array, [&](const text::JsonValue& element) { push_jsvalue(lua, element); });
  }

  void operator()(const text::JsonObject& object) const {
    reserve_stack(lua);
    push_table(lua, object, [&](const text::JsonMember& member) {
      lua.pushstring(member.name);
      push_jsvalue(lua, member.value);
    });
  }
};

/// Reads the table that is on top of the stack when it is made, and leaves it there.
class JsonReader {
 public:
  explicit JsonReader(LuaState lua) : lua_(lua), table_(lua.gettop()) {
    if (open_tables >= text::max_json_depth) throw base::UserError("the table contains itself or is nested too deeply");
    reserve_stack(lua);
    ++open_tables;
  }
  JsonReader(const JsonReader&) = delete;
  ~JsonReader() { --open_tables; }

  text::JsonObject to_object() const {
    text::JsonObject object;
    for_each_field(lua_, table_, [&] { object.push_back({key_text(), lua_to_jsvalue()}); });
    return object;
  }

 private:
  text::JsonValue lua_to_jsvalue() const {
    switch (const auto type = lua_.luatype(-1)) {
      case LuaValueType::TBOOLEAN: return {lua_.toboolean(-1)};
      case LuaValueType::TNUMBER: return {text::to_json_number(lua_.tonumber(-1))};
      case LuaValueType::TSTRING: return {lua_.tobytestring(-1)};
      case LuaValueType::TTABLE: return JsonReader(lua_).to_array_or_object();
      default: throw base::UserError(fmt::format("Unhandled type for lua_to_jsvalue: {}", enumerator_name(type)));
    }
  }

  text::JsonValue to_array_or_object() const {
    text::JsonArray array;
    for_each_element(lua_, table_, [&] { array.push_back(lua_to_jsvalue()); });
    if (!array.empty()) return {std::move(array)};
    auto object = to_object();
    if (!object.empty()) return {std::move(object)};
    return {text::JsonArray()};
  }

  std::string key_text() const {
    if (!lua_.isstring(-2))
      throw base::UserError(fmt::format("a key of type {} has no JSON form", type_name(lua_.luatype(-2))));
    lua_.pushvalue(-2);  // The walk has to go on from the number, not from its text.
    auto text = lua_.tobytestring(-1);
    lua_.pop(1);
    return text;
  }

  // Counted per thread, like the stack that it protects: an __index can begin another conversion inside this one.
  static inline thread_local int open_tables = 0;

  LuaState lua_;
  int table_;
};

std::pair<std::string, std::string> read_param(LuaState lua) {
  if (!lua.istable(-1)) throw base::UserError("Wrong types for params table");
  base::TextPairs fields;
  for_each_field(lua, lua.gettop(), [&] {
    if (lua.luatype(-2) != LuaValueType::TSTRING || lua.luatype(-1) != LuaValueType::TSTRING) {
      throw base::UserError(fmt::format("Table keys/values are not strings: ({},{})", enumerator_name(lua.luatype(-2)),
                                        enumerator_name(lua.luatype(-1))));
    }
    fields.emplace_back(lua.tobytestring(-2), lua.tobytestring(-1));
  });
  auto key = base::lookup(fields, "key");
  auto value = base::lookup(fields, "value");
  if (!key || !value) throw base::UserError("key or value missing from param table");
  return {*std::move(key), *std::move(value)};
}

}  // namespace

void push_string_array(LuaState lua, const std::vector<std::string>& texts) {
  push_array(lua, texts, [&](const std::string& text) { lua.pushstring(text); });
}

void push_string_table(LuaState lua, const base::TextPairs& fields) {
  push_table(lua, fields, [&](const auto& field) {
    lua.pushstring(field.first);
    lua.pushstring(field.second);
  });
}

void push_jsvalue(LuaState lua, const text::JsonValue& value) { std::visit(JsonPusher{lua}, value.data); }

text::JsonObject lua_table_to_jsobject(LuaState lua) { return JsonReader(lua).to_object(); }

base::TextPairs read_params_table(LuaState lua, int index) {
  base::TextPairs params;
  for_each_element(lua, index, [&] { params.push_back(read_param(lua)); });
  return params;
}

}  // namespace wayhouse::scripting
