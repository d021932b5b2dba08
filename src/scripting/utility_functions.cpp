/*
 * Implements host functions that scripts call to convert data, log, time a call and ask for
 * versions. Those that take a LuaState read their arguments from its stack and return how many
 * results they leave on top; the others take and return plain strings. Arguments of the wrong kind
 * are raised as UserError.
 */
#include <fmt/format.h>

#include "base/errors.h"
#include "base/notation.h"
#include "base/notation_reader.h"
#include "gamedata/downloads.h"
#include "scripting/host_functions.h"
#include "scripting/tables.h"
#include "session/text_logs.h"
#include "zal/info.h"

namespace wayhouse::scripting {
namespace {

/// The printed form of the text, less the escapes that Lua does not have. Three digits never run into a following one.
std::string lua_string_literal(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    // The codes 7 to 13 are contiguous, so the difference is an index from 0 to 6: a newline, code
    // 10, takes the letter at index 3.
    if (c >= '\a' && c <= '\r') {
      literal += {'\\', base::escape_letters[c - '\a']};
    } else if (code < ' ' || code > '~') {
      // Without the padding, byte 1 before the text "2" would give \12, which Lua reads as the
      // single byte 12.
      literal += fmt::format("\\{:03}", code);
    } else if (c == '"' || c == '\\') {
      literal += {'\\', c};
    } else {
      literal += c;
    }
  }
  return literal + '"';
}

}  // namespace

int json_to_table(const RequestContext& context, LuaState lua) {
  lua_log_line(context, "json_to_table", [&] {
    if (!lua.isstring(1)) throw base::UserError("json_to_table needs a string");
    const auto json = lua.tobytestring(1);
    // Only text whose very first character opens an object or array reaches the parser, so a bare
    // number or string ends in the same error as malformed JSON.
    const auto value =
        json.starts_with('{') || json.starts_with('[') ? text::parse_json(base::trim(json)) : std::nullopt;
    if (!value) throw base::UserError("the text is not a JSON object or array");
    push_jsvalue(lua, *value);
  });
  return 1;
}

int table_to_json(const RequestContext& context, LuaState lua) {
  lua_log_line(context, "table_to_json", [&] {
    // The empty stack is tested first, because index -1 names no slot on it.
    if (lua.gettop() == 0 || !lua.istable(-1)) throw base::UserError("table_to_json needs a table");
    // The outer table is written as an object even if it is a list: {"a"} becomes an object whose
    // key "1" holds "a".
    lua.pushstring(text::write_json({lua_table_to_jsobject(lua)}));
  });
  return 1;
}

// Returns Lua source that the script still has to load. The single pair a, 1 gives: return { [1] =
// { key = "a", value = "1" } }. Input that cannot be read is reported on the console and gives an
// empty string.
std::string parse_table_string(const RequestContext& /*context*/, const std::string& printed_pairs) {
  const auto pairs = base::maybeRead<base::TextPairs>(printed_pairs);
  if (!pairs) {
    base::console_line("parse_table_string error: {}", base::show(printed_pairs));
    return "";
  }
  std::vector<std::string> entries;
  for (const auto& [key, value] : *pairs) {
    entries.push_back(fmt::format("[{}] = {{ key = {}, value = {} }}", entries.size() + 1, lua_string_literal(key),
                                  lua_string_literal(value)));
  }
  return fmt::format("return {{ {} }}", fmt::join(entries, ", "));
}

std::string get_raw_charpane_text(const RequestContext& context) { return zal::getCharpaneText(context); }

int block_lua_scripting(const RequestContext& context, LuaState /*lua*/) {
  // The flag belongs to the server, not to this request, so it outlasts the request; the page that
  // clears the script cache resets it.
  context.server().luaBlockedRef = true;
  return 0;
}

int wayhouse_log_time_interval(const RequestContext& context, LuaState lua) {
  if (lua.gettop() < 2 || !lua.isstring(1))
    throw base::UserError("wayhouse_log_time_interval needs a label and a function");
  const auto label = "lua:" + lua.tobytestring(1);
  // Given just the two arguments, this leaves the function alone on the stack. After the call
  // everything there is a result, so gettop counts them: two returned values give 2.
  lua.remove(1);
  if (log_time_interval(context, label, [&] { return lua.pcall(0, lua::multret, 0); }) != 0) {
    throw base::UserError(lua.error_message());
  }
  return lua.gettop();
}

void wayhouse_debug_print(const RequestContext& context, const std::string& message) {
  lua_log_line(context, "wayhouse_debug_print: " + message);
}

std::string get_current_wayhouse_version(const RequestContext& /*context*/) { return gamedata::get_current_version(); }

std::string get_latest_wayhouse_version(const RequestContext& context) {
  return gamedata::get_latest_version(context.server().httpOptions);
}

}  // namespace wayhouse::scripting
