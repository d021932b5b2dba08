#pragma once

#include <string>

#include "lua/state.h"
#include "session/context.h"

// Everything that a script can call, one source file per topic. docs/scripting.md describes each from the script's
// side, and registration.cpp says which scripts get it.
//
// A raw function takes the Lua state, reads its own arguments and returns how many results it pushed. A typed function
// is ordinary code on texts. Either refuses a call by throwing.
namespace wayhouse::scripting {

using lua::LuaState;
using session::RequestContext;

/// Pushes a raw function. Its failures are reported on the console under `name` before the script gets them.
void push_raw_function(LuaState lua, const char* name, lua::LuaCFunction function);

// page_functions.cpp
int make_href(const RequestContext& context, LuaState lua);
int submit_page_func(const RequestContext& context, LuaState lua);
int async_submit_page_func(const RequestContext& context, LuaState lua);

// state_functions.cpp
std::string get_state(const RequestContext& context, const std::string& set, const std::string& name);
void set_state(const RequestContext& context, const std::string& set, const std::string& name,
               const std::string& value);
void reset_fight_state(const RequestContext& context);
std::string can_read_state(const RequestContext& context);

// chat_functions.cpp
std::string get_chat_state(const RequestContext& context, const std::string& key);
void set_chat_state(const RequestContext& context, const std::string& key, const std::string& value);
std::string get_player_id(const RequestContext& context, const std::string& name);
std::string get_character_name(const RequestContext& context);

// api_functions.cpp
int get_api_itemid_info(const RequestContext& context, LuaState lua);
int get_status_info(const RequestContext& context, LuaState lua);
int get_inventory_counts(const RequestContext& context, LuaState lua);

// data_functions.cpp
std::string get_recipes(const RequestContext& context);
int get_faxbot_monsterlist(const RequestContext& context, LuaState lua);
int get_pulverize_groups(const RequestContext& context, LuaState lua);
int get_fallback_choicespoilers(const RequestContext& context, LuaState lua);
int get_semirare_encounters(const RequestContext& context, LuaState lua);
int get_item_data_by_name(const RequestContext& context, LuaState lua);
int get_item_data_by_id(const RequestContext& context, LuaState lua);

// utility_functions.cpp
int json_to_table(const RequestContext& context, LuaState lua);
int table_to_json(const RequestContext& context, LuaState lua);
std::string parse_table_string(const RequestContext& context, const std::string& printed_pairs);
std::string get_raw_charpane_text(const RequestContext& context);
int block_lua_scripting(const RequestContext& context, LuaState lua);
int wayhouse_log_time_interval(const RequestContext& context, LuaState lua);
void wayhouse_debug_print(const RequestContext& context, const std::string& message);
std::string get_current_wayhouse_version(const RequestContext& context);
std::string get_latest_wayhouse_version(const RequestContext& context);

}  // namespace wayhouse::scripting
