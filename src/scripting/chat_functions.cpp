/*
 * Keeps a character's chat state as a map in one file, read whole for each access, and looks up
 * player ids and names.
 */
#include "scripting/host_functions.h"
#include "storage/map_files.h"
#include "zal/info.h"

namespace wayhouse::scripting {
namespace {

std::string chat_state_file(const RequestContext& context) { return "chat-" + get_character_name(context) + ".state"; }

}  // namespace

std::string get_chat_state(const RequestContext& context, const std::string& key) {
  const auto variables = storage::readMapFromFile(chat_state_file(context));
  const auto found = variables.find(key);
  // A key that was never set looks the same as one set to an empty text.
  return found == variables.end() ? "" : found->second;
}

void set_chat_state(const RequestContext& context, const std::string& key, const std::string& value) {
  const auto file = chat_state_file(context);
  // Held from reading to writing; otherwise two changes at once could each write back a map that
  // lacks the other's.
  const std::scoped_lock one_at_a_time(context.server().chatStateLock);
  auto variables = storage::readMapFromFile(file);
  variables[key] = value;
  storage::writeMapToFile(file, variables);
}

std::string get_player_id(const RequestContext& context, const std::string& name) {
  const auto id = zal::lookupPlayerId(name, context);
  return id ? id->decimal : "-1";
}

std::string get_character_name(const RequestContext& context) { return getApiInfo(context).apiName(); }

}  // namespace wayhouse::scripting
