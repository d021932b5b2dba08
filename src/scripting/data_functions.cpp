/*
 * Gives scripts the contents of the game's data files. The recipes go out as plain text and the
 * other files as Lua tables built on each call. Items are looked up one at a time in an ItemData
 * that the session keeps, by id or by name. Functions that take a Lua state return the number of
 * values pushed, which is 0 for an item that is not found.
 */
#include <cstdlib>
#include <unordered_map>

#include "gamedata/cache_files.h"
#include "lua/stack_value.h"
#include "scripting/host_functions.h"
#include "scripting/tables.h"
#include "session/text_logs.h"

namespace wayhouse::scripting {

using gamedata::Record;

/// The item table with its two indexes. Of records with the same key the later counts; a record without a usable key
/// spoils that index only.
class ItemData {
 public:
  explicit ItemData(std::vector<Record> records) : records_(std::move(records)) {
    for (const auto& record : records_) {
      // The id is read as a number and stored in its decimal form, to match what std::to_string
      // makes of the id in find.
      const auto id = base::maybeRead<base::WholeNumber>(base::lookup(record, "id").value_or(""));
      by_id_.add(id ? std::optional(id->decimal) : std::nullopt, record);
      by_name_.add(base::lookup(record, "name"), record);
    }
  }
  // A copy's indexes would point into the records of the original. Declaring this also leaves the
  // class without a move constructor.
  ItemData(const ItemData&) = delete;

  const Record* find(lua::LuaInteger id) const { return by_id_.find(std::to_string(id), "id"); }
  const Record* find(const std::string& name) const { return by_name_.find(name, "name"); }

 private:
  // Maps keys to records that ItemData owns, so its pointers last only as long as that object.
  class Index {
   public:
    void add(const std::optional<std::string>& key, const Record& record) {
      if (key) records_[*key] = &record;
      // One record without a key makes this false for good. The error waits until find, so the
      // other index stays usable.
      complete_ = complete_ && key;
    }

    const Record* find(const std::string& key, std::string_view field) const {
      // Thrown even for a key that is present, as the index as a whole is in doubt.
      if (!complete_) throw base::InternalError(fmt::format("An item in the data file has no usable {}", field));
      const auto found = records_.find(key);
      return found == records_.end() ? nullptr : found->second;
    }

   private:
    std::unordered_map<std::string, const Record*> records_;
    bool complete_ = true;
  };

  std::vector<Record> records_;
  Index by_id_;
  Index by_name_;
};

namespace {

/// Read once per session, since scripts look items up on every page.
std::shared_ptr<const ItemData> find_item_data(const RequestContext& context) {
  const auto cached = context.sessionData().luaDataCacheRef.lock();
  // If reading the file throws, the slot stays empty and the next call tries again.
  if (!*cached) *cached = std::make_shared<ItemData>(read_data_file(gamedata::items_file));
  return *cached;
}

template <typename Key>
int push_item(const RequestContext& context, LuaState lua) {
  const auto key = lua::peek<Key>(lua, 1);
  if (!key) return 0;
  // Keeps the table alive while `record` points into it.
  const auto items = find_item_data(context);
  const auto* record = items->find(*key);
  if (record == nullptr) return 0;
  push_string_table(lua, *record);
  return 1;
}

// Lua gets a double, so numbers above 2^53 may be rounded.
void push_whole_number(LuaState lua, const base::WholeNumber& number) {
  lua.pushnumber(std::strtod(number.decimal.c_str(), nullptr));
}

// Makes a table with the label and, under "items", a set whose keys are the item ids, so a script
// can test an id by indexing.
void push_pulverize_group(LuaState lua, const gamedata::PulverizeGroup& group) {
  push_string_table(lua, {{"label", group.first}});
  lua.pushstring("items");
  push_table(lua, group.second, [&](const base::WholeNumber& id) {
    push_whole_number(lua, id);
    lua.pushboolean(true);
  });
  // The stack holds the group, the key "items" and the set. This pops the last two and leaves the
  // group on top.
  lua.settable(-3);
}

void push_choice_and_spoilers(LuaState lua, const Record& record) {
  const auto choice = base::maybeRead<base::WholeNumber>(base::lookup(record, "choice number").value_or(""));
  const auto spoilers = base::maybeRead<std::vector<std::string>>(base::lookup(record, "spoilers").value_or(""));
  // Both fields are checked before anything is pushed, so no key is left without its value. One
  // bad record fails the whole table.
  if (!choice || !spoilers) throw base::InternalError("Invalid choice spoiler, id: " + base::show(record));
  push_whole_number(lua, *choice);
  push_string_array(lua, *spoilers);
}

}  // namespace

std::string get_recipes(const RequestContext& context) {
  return lua_log_line(context, "get_recipes", [] { return platform::read_file(gamedata::recipes_file.path); });
}

int get_faxbot_monsterlist(const RequestContext& context, LuaState lua) {
  lua_log_line(context, "get_faxbot_monsterlist", [&] {
    // The state is bound in advance, so push_array has only the record to pass.
    push_array(lua, read_data_file(gamedata::monster_list_file), std::bind_front(push_string_table, lua));
  });
  return 1;
}

int get_pulverize_groups(const RequestContext& context, LuaState lua) {
  lua_log_line(context, "get_pulverize_groups", [&] {
    push_array(lua, read_data_file(gamedata::pulverize_groups_file), std::bind_front(push_pulverize_group, lua));
  });
  return 1;
}

int get_fallback_choicespoilers(const RequestContext& context, LuaState lua) {
  lua_log_line(context, "get_fallback_choicespoilers", [&] {
    push_table(lua, read_data_file(gamedata::choice_spoilers_file), std::bind_front(push_choice_and_spoilers, lua));
  });
  return 1;
}

int get_semirare_encounters(const RequestContext& context, LuaState lua) {
  lua_log_line(context, "get_semirare_encounters",
               [&] { push_string_array(lua, read_data_file(gamedata::semirares_file)); });
  return 1;
}

int get_item_data_by_name(const RequestContext& context, LuaState lua) {
  // The count is that of push_item, since an unknown name pushes nothing.
  return lua_log_line(context, "get_item_data_by_name", [&] { return push_item<std::string>(context, lua); });
}

int get_item_data_by_id(const RequestContext& context, LuaState lua) {
  return lua_log_line(context, "get_item_data_by_id", [&] { return push_item<lua::LuaInteger>(context, lua); });
}

}  // namespace wayhouse::scripting
