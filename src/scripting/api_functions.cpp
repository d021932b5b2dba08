/*
 * Hands Lua scripts what the zal functions return about items, the character's status and the
 * inventory. Each host function returns the number of values that it left on the Lua stack.
 */
#include "lua/stack_value.h"
#include "scripting/host_functions.h"
#include "scripting/tables.h"
#include "session/text_logs.h"
#include "zal/api.h"

namespace wayhouse::scripting {
namespace {

void push_count_table(LuaState lua, const std::vector<zal::InventoryCount>& counts) {
  push_table(lua, counts, [&](const zal::InventoryCount& item) {
    lua.pushinteger(item.itemId);
    lua.pushinteger(item.count);
  });
}

}  // namespace

int get_api_itemid_info(const RequestContext& context, LuaState lua) {
  return lua_log_line(context, "get_api_itemid_info", [&] {
    const auto id = lua::peek<lua::LuaInteger>(lua, 1);
    if (!id) return 0;
    // The lookup is called here, but its result is asked for only when the script calls the
    // function that it gets. The value then goes to the state of that call, which may be another
    // coroutine's.
    push_raw_function(lua, "get_api_itemid_info_callback",
                      [description = zal::getItemInfoObjUnchecked(*id, context)](LuaState collector) {
                        push_jsvalue(collector, description());
                        return 1;
                      });
    return 1;
  });
}

int get_status_info(const RequestContext& context, LuaState lua) {
  lua_log_line(context, "get_status_info", [&] { push_jsvalue(lua, zal::getCharStatusObj(context)); });
  return 1;
}

int get_inventory_counts(const RequestContext& context, LuaState lua) {
  lua_log_line(context, "get_inventory_counts", [&] { push_count_table(lua, zal::getInventoryCounts(context)); });
  return 1;
}

}  // namespace wayhouse::scripting
