/*
 * Installs the host functions in a new Lua state as globals, choosing them by the run level of the
 * script. The host_functions table pairs each name with an installer and a mask of levels, and
 * register_functions walks it, calling the installers whose mask has the script's bit. Raw
 * functions go through push_raw_function, which adds console reporting; typed ones are bound to
 * the context and handed to registertypedfunction. The installed functions refer to the context
 * without copying it, so it has to outlive the Lua state.
 */
#include "scripting/registration.h"

#include <array>

#include "base/console.h"
#include "lua/extras.h"
#include "lua/host_function.h"
#include "platform/process.h"
#include "scripting/host_functions.h"

namespace wayhouse::scripting {
namespace {

// Gives each level its own bit, so that one mask can name several. By the order in level_name,
// process has the value 3 and thus the bit 1 << 3 = 8.
constexpr unsigned bit(RunLevel level) { return 1U << static_cast<unsigned>(level); }

constexpr unsigned automate = bit(RunLevel::automate);
constexpr unsigned intercept = bit(RunLevel::intercept);
constexpr unsigned printer = bit(RunLevel::printer);
constexpr unsigned process = bit(RunLevel::process);
constexpr unsigned whenever = bit(RunLevel::whenever);
constexpr unsigned every = automate | intercept | printer | process | whenever;

template <auto function>
void raw(const RequestContext& context, LuaState lua, const char* name) {
  // std::cref matters: bind_front would otherwise store a copy, and a cached instance would go on
  // using the context of its set-up instead of the one assigned for each run.
  push_raw_function(lua, name, std::bind_front(function, std::cref(context)));
  lua.setglobal(name);
}

// Deduces the text parameters from the function's signature, so the resulting callable takes just
// what the script passes: three strings for set_state, none for get_recipes. The context is
// captured by reference, as in raw.
template <typename Result, typename... Texts>
auto bound_to(const RequestContext& context, Result (*function)(const RequestContext&, Texts...)) {
  return [&context, function](Texts... arguments) { return function(context, arguments...); };
}

template <auto function>
void typed(const RequestContext& context, LuaState lua, const char* name) {
  registertypedfunction(lua, name, bound_to(context, function));
}

// The library's own makes the whole process deaf to Ctrl-C while the command runs. Scripts that play pause with it, so
// the player could not stop them.
int os_execute(lua_State* state) {
  const LuaState lua(state);
  const auto command = lua::optstring(lua, 1);
  // Called without a command, it answers 1 and runs nothing.
  lua.pushinteger(command ? platform::run_shell_command(*command) : 1);
  return 1;
}

struct HostFunction {
  const char* name;
  void (*install)(const RequestContext&, LuaState, const char* name);
  unsigned levels;
};

// A script whose level is not in the mask finds no such global at all. For example, a printer
// script can call get_state but has neither set_state nor submit_page.
constexpr auto host_functions = std::to_array<HostFunction>({
    {"make_href", raw<make_href>, every},
    {"get_semirare_encounters", raw<get_semirare_encounters>, every},
    {"get_inventory_counts", raw<get_inventory_counts>, every},
    {"get_status_info", raw<get_status_info>, every},
    {"json_to_table", raw<json_to_table>, every},
    {"table_to_json", raw<table_to_json>, every},
    {"get_item_data_by_id", raw<get_item_data_by_id>, every},
    {"get_item_data_by_name", raw<get_item_data_by_name>, every},
    {"get_fallback_choicespoilers", raw<get_fallback_choicespoilers>, every},
    {"get_pulverize_groups", raw<get_pulverize_groups>, every},
    {"get_faxbot_monsterlist", raw<get_faxbot_monsterlist>, every},
    {"get_current_wayhouse_version", typed<get_current_wayhouse_version>, every},
    {"get_latest_wayhouse_version", typed<get_latest_wayhouse_version>, every},
    {"wayhouse_log_time_interval", raw<wayhouse_log_time_interval>, every},
    {"can_read_state", typed<can_read_state>, every},
    {"block_lua_scripting", raw<block_lua_scripting>, every},
    {"parse_table_string", typed<parse_table_string>, every},
    {"get_recipes", typed<get_recipes>, every},
    {"get_raw_charpane_text", typed<get_raw_charpane_text>, every},
    {"set_state", typed<set_state>, automate | intercept | process},
    {"get_state", typed<get_state>, automate | intercept | printer | process},
    {"submit_page", raw<submit_page_func>, automate | intercept},
    {"async_submit_page", raw<async_submit_page_func>, automate | intercept},
    {"reset_fight_state", typed<reset_fight_state>, printer | process},
    {"get_api_itemid_info", raw<get_api_itemid_info>, automate | intercept | printer | process},
    {"get_character_name", typed<get_character_name>, whenever},
    {"get_player_id", typed<get_player_id>, whenever},
    {"set_chat_state", typed<set_chat_state>, whenever},
    {"get_chat_state", typed<get_chat_state>, whenever},
    {"wayhouse_debug_print", typed<wayhouse_debug_print>, every},
});

}  // namespace

std::string_view level_name(RunLevel level) {
  // The order has to match the numeric values of RunLevel. A value beyond the last name makes at()
  // throw.
  constexpr std::array names{"automate", "intercept", "printer", "process", "whenever"};
  return names.at(static_cast<std::size_t>(level));
}

void register_functions(const RequestContext& context, LuaState lua, RunLevel level) {
  for (const auto& [name, install, levels] : host_functions) {
    if ((levels & bit(level)) != 0) install(context, lua, name);
  }
  // Needs the standard libraries to be open already, since "os" must be a table by now. With the
  // function on top, the table is at -2; setfield pops the function and the last pop removes the
  // table. The stack ends as it began, which load_script depends on: the traceback handler it
  // pushes next has to land at index 1.
  lua.getglobal("os");
  lua::pushcfunction(lua, os_execute);
  lua::setfield(lua, -2, "execute");
  lua.pop(1);
}

void push_raw_function(LuaState lua, const char* name, lua::LuaCFunction function) {
  // The closure keeps the `name` pointer, not a copy of the text, so callers must pass a string
  // that lives as long as the function, such as a literal.
  pushimportedfunction(lua, [name, function = std::move(function)](LuaState caller) {
    try {
      return function(caller);
    } catch (const std::exception& error) {
      base::console_line("lua error in {}: {}", name, error.what());
      // Rethrown after the report, so that the failure still reaches the script that made the
      // call.
      throw;
    }
  });
}

}  // namespace wayhouse::scripting
