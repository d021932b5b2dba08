/*
 * Builds the server's copy of the state and stores it inside the game's action bar object. An
 * upload fetches the current store, swaps in a copy made by makeStateJSON from the loaded state,
 * and posts the whole text back. The session's CopyLedger runs these steps under its lock, which
 * takeover.cpp also holds when it uploads.
 */
#include "state/upload.h"

#include "base/errors.h"
#include "base/notation.h"
#include "zal/api.h"
#include "zal/getters.h"

namespace wayhouse::state {
namespace {

using session::RequestContext;
using session::StateSet;

text::JsonValue objectOfTexts(const base::TextPairs& members) {
  text::JsonObject object;
  for (const auto& [name, value] : members) object.push_back({name, {value}});
  return {std::move(object)};
}

// Each kept member is followed by a comma and ours closes the object, so an empty store needs no
// special case. For example, {"a":1} becomes {"a":1,"wayhouse state":{...}}. Any earlier copy is
// skipped, so copies do not pile up.
std::string withStateMember(std::string_view store, const text::JsonValue& document) {
  const auto members = text::split_json_object(store);
  if (!members) throw base::UserError(malformed_store);
  std::string result = "{";
  for (const auto& member : *members) {
    if (member.name != state_member) result.append(member.source).append(",");
  }
  return result + fmt::format(R"("{}":{}}})", state_member, text::write_json(document));
}

}  // namespace

base::SharedText fetchActionBar(const RequestContext& context) {
  const auto query = text::encodeQuery({{"action", "fetch"}, {"for", zal::clientName()}, {"format", "json"}});
  return zal::rawGetPage("/actionbar.php?" + query, context);
}

std::string ascensionDay(std::int64_t ascension, std::int64_t day) { return fmt::format("{}-{}", ascension, day); }

text::JsonValue makeStateJSON(const RequestContext& context) {
  const auto turns_played = getApiInfo(context).apiTurnsPlayed();
  // One snapshot serves all three sections, so their names, numbers and variables belong together
  // even if the state is replaced meanwhile.
  const auto state = getLoadedState(context);
  const auto& loaded_for = state->stateKey;
  const auto section = [&](const char* key, const std::string& value, StateSet set) {
    return objectOfTexts({{key, value}, {"state", base::show(state->stateMaps[set])}});
  };
  return {text::JsonObject{
      {"character", section("name", loaded_for.characterName, StateSet::character)},
      {"ascension", section("ascension", std::to_string(loaded_for.ascensionNumber), StateSet::ascension)},
      {"day", section("ascension-day", ascensionDay(loaded_for.ascensionNumber, loaded_for.dayNumber), StateSet::day)},
      {"timestamp", objectOfTexts({{"turnsplayed", std::to_string(turns_played)}})},
  }};
}

std::string uploadStateJSON(const RequestContext& context) {
  // The temporary lock lives until the end of the full expression, and so covers the whole upload.
  return uploadStateJSON(context, CopyLedger::Lock(CopyLedger::of(context)));
}

std::string uploadStateJSON(const RequestContext& context, const CopyLedger::Lock& lock) {
  return CopyLedger::of(context).upload(
      context, lock, [&] { return withStateMember(*fetchActionBar(context), makeStateJSON(context)); },
      [&](const std::string& bar) {
        zal::rawPostPage("/actionbar.php",
                         {{"action", "set"}, {"for", zal::clientName()}, {"format", "json"}, {"bar", bar}}, context);
      });
}

}  // namespace wayhouse::state
