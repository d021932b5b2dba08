#include "state/takeover.h"

#include <ranges>

#include "base/console.h"
#include "base/errors.h"
#include "base/notation.h"
#include "base/notation_reader.h"
#include "state/loading.h"
#include "state/upload.h"
#include "state/variables.h"

namespace wayhouse::state {
namespace {

using Sets = std::map<StateSet, base::TextMap>;

/// An object of sections, each an object of texts. Where a name repeats, the first counts.
class StoredCopy {
 public:
  explicit StoredCopy(const text::JsonValue& document) {
    for (const auto& section : require<text::JsonObject>(document)) {
      base::TextPairs fields;
      for (const auto& field : require<text::JsonObject>(section.value)) {
        fields.emplace_back(field.name, require<std::string>(field.value));
      }
      sections_.emplace(section.name, std::move(fields));
    }
  }

  bool has(const std::string& section) const { return sections_.contains(section); }

  std::string field(const std::string& section, std::string_view name) const {
    if (auto value = has(section) ? base::lookup(sections_.at(section), name) : std::nullopt) return *std::move(value);
    throw malformed(fmt::format("it has no {} under {}", name, section));
  }

  template <typename T>
  T read(const std::string& section, std::string_view name) const {
    if (auto value = base::maybeRead<T>(field(section, name))) return *std::move(value);
    throw malformed(fmt::format("its {} under {} cannot be read", name, section));
  }

 private:
  static base::UserError malformed(std::string_view reason) {
    return base::UserError(fmt::format("the state stored on the server is malformed: {}", reason));
  }

  template <typename Kind>
  static const Kind& require(const text::JsonValue& value) {
    if (const auto* content = value.as<Kind>()) return *content;
    throw malformed("it is not an object of objects of strings");
  }

  std::map<std::string, base::TextPairs> sections_;
};

bool isRecent(const StoredCopy& copy, const std::optional<std::string>& marker, bool ahead) {
  if (!copy.has("timestamp")) {
    base::console_line("no turnsplayed timestamp for server settings");
    return false;
  }
  const auto stored = copy.read<std::int64_t>("timestamp", "turnsplayed");
  const auto local = base::maybeRead<std::int64_t>(marker.value_or(""));
  const bool recent = !local || stored > *local || (stored == *local && !ahead);
  base::console_line("server settings are {} {}", recent ? "recent" : "old", base::show(std::pair(stored, marker)));
  return recent;
}

Sets setsThatStillApply(const StoredCopy& copy, const session::ApiInfo& character) {
  Sets sets;
  base::console_line("loading character state");
  if (copy.field("character", "name") != character.apiName()) return sets;
  sets[StateSet::character] = copy.read<base::TextMap>("character", "state");

  base::console_line("loading ascension state");
  if (base::maybeRead<std::int64_t>(copy.field("ascension", "ascension")) != character.apiAscension()) return sets;
  sets[StateSet::ascension] = copy.read<base::TextMap>("ascension", "state");

  base::console_line("loading day state");
  const auto today = ascensionDay(character.apiAscension(), character.apiDaysThisRun());
  if (copy.field("day", "ascension-day") != today) return sets;
  sets[StateSet::day] = copy.read<base::TextMap>("day", "state");
  return sets;
}

/// The fight variables belong to this computer's fight: the copy neither brings its own nor drops ours.
base::TextMap withOwnFightVariables(base::TextMap copied, const base::TextMap& own) {
  const auto in_fight = [](const auto& variable) { return variable.first.starts_with(fight_prefix); };
  std::erase_if(copied, in_fight);
  for (const auto& variable : own | std::views::filter(in_fight)) copied.insert(variable);
  return copied;
}

std::vector<std::string> categoriesOf(const Sets& sets) {
  if (sets.empty()) return {"Nothing"};
  std::vector<std::string> categories{"account", "skills"};
  if (sets.contains(StateSet::ascension)) categories.emplace_back("ascension flags");
  if (sets.contains(StateSet::day)) categories.emplace_back("day flags");
  return categories;
}

}  // namespace

std::optional<std::string> fetchStateJSON(const session::RequestContext& context) {
  auto& ledger = CopyLedger::of(context);
  const CopyLedger::Lock lock(ledger);
  const auto store = text::parse_json_object(*fetchActionBar(context));
  if (!store) throw base::UserError(malformed_store);
  const auto* document = text::find_member(state_member, *store);
  if (document == nullptr) {
    ledger.settle(lock);
    // Then ours are the newest, and changes that did not reach the server go there now.
    if (canReadState(context) && ledger.isAhead(context, lock)) uploadStateJSON(context, lock);
    return std::nullopt;
  }
  requireReadableState(context);
  // The fetch has brought a new status, and with it perhaps a new day. And only the tables hold the change marker.
  reloadStoredSets(context);
  return loadStateJSON(context, *document, lock);
}

void retryOwedTakeover(const session::RequestContext& context) {
  if (!CopyLedger::of(context).owesTakeover() || !canReadState(context)) return;
  try {
    base::console_line("  loaded settings: {}", fetchStateJSON(context).value_or("nothing"));
  } catch (const std::exception& error) {
    base::console_line("Error: Failed to take over the state stored on the server: {}", error.what());
  }
}

std::string loadStateJSON(const session::RequestContext& context, const text::JsonValue& document,
                          const CopyLedger::Lock& lock) {
  auto& ledger = CopyLedger::of(context);
  const auto marker = getState(context, StateSet::character, change_marker);
  const auto character = getApiInfo(context);
  const bool ahead = ledger.isAhead(context, lock);
  ledger.settle(lock);  // From here on, a failure is the copy's own, and the next upload replaces it.
  const StoredCopy copy(document);
  auto sets = isRecent(copy, marker, ahead) ? setsThatStillApply(copy, character) : Sets{};
  if (sets.contains(StateSet::day)) {
    sets[StateSet::day] = withOwnFightVariables(sets[StateSet::day], getLoadedState(context)->stateMaps[StateSet::day]);
  }
  storeLoadedSettings(context, sets);
  if (!sets.empty()) ledger.tookCopy(context, lock);
  // Ours may hold changes that were made while the takeover was owed, which neither reached the copy nor marked us
  // ahead.
  if (sets.empty()) uploadStateJSON(context, lock);
  return base::show(categoriesOf(sets));
}

}  // namespace wayhouse::state
