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

/// Prints what a takeover has found of the copy's age.
void reportAge(const StoredCopy& copy, const std::optional<std::string>& marker, bool recent) {
  if (!copy.has("timestamp")) {
    base::console_line("no turnsplayed timestamp for server settings");
    return;
  }
  const auto stored = copy.read<std::int64_t>("timestamp", "turnsplayed");
  base::console_line("server settings are {} {}", recent ? "recent" : "old", base::show(std::pair(stored, marker)));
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

/// Makes the owed changes again on top of the sets that replace ours, or on ours, for the sets that they belong to now.
/// Returns whether any was made.
bool makeOwedChanges(const session::RequestContext& context, const std::vector<OwedChange>& owed,
                     const session::StateMaps& ours, Sets& sets) {
  const auto character = getApiInfo(context);
  bool made = false;
  for (const auto set : {StateSet::character, StateSet::ascension, StateSet::day}) {
    const auto table = stateTableName(context, character, set);
    for (const auto& change : owed | std::views::filter([&](const auto& change) { return change.table == table; })) {
      auto& variables = sets.try_emplace(set, ours[set]).first->second;
      variables.erase(change.name);
      if (change.value) variables.emplace(change.name, *change.value);
      made = true;
    }
  }
  return made;
}

struct Decided {
  TakeoverPlan plan;
  Sets taken;
};

/// Reads of the copy what the decision and its outcome need.
Decided decide(const session::ApiInfo& character, const text::JsonValue* document,
               const std::optional<std::string>& marker, const CopyMarks& marks) {
  std::optional<StoredCopy> copy;
  if (document != nullptr) copy.emplace(*document);
  const auto stamp = copy && copy->has("timestamp")
                         ? std::optional(copy->read<std::int64_t>("timestamp", "turnsplayed"))
                         : std::nullopt;
  Decided decided{decideTakeover({.hasCopy = copy.has_value(),
                                  .copyTurn = stamp,
                                  .marker = base::maybeRead<std::int64_t>(marker.value_or("")),
                                  .ahead = marks.ahead,
                                  .copyNewer = marks.copyNewer,
                                  .owesChanges = !marks.owed.empty()}),
                  {}};
  if (copy) reportAge(*copy, marker, decided.plan.takeCopy);
  if (decided.plan.takeCopy) decided.taken = setsThatStillApply(*copy, character);
  return decided;
}

/// Decides, puts the winner and the owed changes in place, and uploads where the copy lacks something of ours.
/// Returns what it took of the copy.
Sets takeOver(const session::RequestContext& context, const text::JsonValue* document, const CopyLedger::Lock& lock) {
  auto& ledger = CopyLedger::of(context);
  const auto marker = getState(context, StateSet::character, change_marker);
  const auto character = getApiInfo(context);
  Sets taken;
  bool upload = false;
  {
    const session::StateCell::Writing writing(getStateRef(context));
    const auto marks = ledger.marks(context, lock);
    Decided decided;
    try {
      decided = decide(character, document, marker, marks);
    } catch (const base::UserError&) {
      // A copy that cannot be read is to be replaced by ours, which the next change or the logout uploads.
      withStateDb(context, character, ledger.settle(lock, true, marks.note));
      throw;
    }
    const auto& plan = decided.plan;
    taken = std::move(decided.taken);
    const auto ours = writing.current()->stateMaps;
    if (taken.contains(StateSet::day))
      taken[StateSet::day] = withOwnFightVariables(taken[StateSet::day], ours[StateSet::day]);
    // A copy of which nothing applies, as one of another character, is no copy of ours: ours replaces it.
    upload = plan.upload || (plan.takeCopy && taken.empty());
    auto replaced = taken;
    const bool owed_made = makeOwedChanges(context, marks.owed, ours, replaced);
    const auto settled = [settle = ledger.settle(lock, upload, marks.note), owed_made,
                          turns = std::to_string(character.apiTurnsPlayed())](storage::Database& database) {
      settle(database);
      // Made again now, they are changes of this turn, which the copy lacks until the upload.
      if (owed_made) writeVariable(database, "character", change_marker, turns);
    };
    if (document != nullptr) {
      storeLoadedSettings(context, writing, replaced, settled);
    } else if (upload || !marks.owed.empty()) {
      withStateDb(context, character, settled);
    }
  }
  ledger.forgetNewerCopy(context, lock);
  if (upload) {
    try {
      uploadStateJSON(context, lock);
    } catch (const std::exception& error) {
      // The mark says that ours is ahead, so the next change or the logout uploads it.
      base::console_line("Error: Failed to store the settings on the server: {}", error.what());
    }
  }
  return taken;
}

/// Under the lock.
std::optional<std::string> takeOverFetched(const session::RequestContext& context, const CopyLedger::Lock& lock) {
  const auto store = text::parse_json_object(*fetchActionBar(context));
  if (!store) throw base::UserError(malformed_store);
  const auto* document = text::find_member(state_member, *store);
  // There is no state to put the copy in, nor changes owed to make on it.
  if (!canReadState(context) && document == nullptr) return std::nullopt;
  requireReadableState(context);
  if (document == nullptr) {
    takeOver(context, nullptr, lock);
    return std::nullopt;
  }
  // The fetch has brought a new status, and with it perhaps a new day. And only the tables hold the change marker.
  reloadStoredSets(context);
  return loadStateJSON(context, *document, lock);
}

}  // namespace

TakeoverPlan decideTakeover(const TakeoverFacts& facts) {
  if (!facts.hasCopy) return {.takeCopy = false, .upload = facts.ahead || facts.owesChanges};
  const bool recent = facts.copyNewer || (facts.copyTurn && (!facts.marker || *facts.copyTurn > *facts.marker ||
                                                             (*facts.copyTurn == *facts.marker && !facts.ahead)));
  if (!recent) return {.takeCopy = false, .upload = true};
  return {.takeCopy = true, .upload = facts.owesChanges};
}

std::optional<std::string> fetchStateJSON(const session::RequestContext& context) {
  auto& ledger = CopyLedger::of(context);
  return takeOverFetched(context, CopyLedger::Lock(ledger));
}

void retryOwedTakeover(const session::RequestContext& context) {
  auto& ledger = CopyLedger::of(context);
  if (!ledger.owesTakeover() || !canReadState(context)) return;
  const CopyLedger::Lock lock(ledger);
  if (!ledger.owesTakeover() || !ledger.mayRetry(lock, base::now())) return;
  try {
    base::console_line("  loaded settings: {}", takeOverFetched(context, lock).value_or("nothing"));
  } catch (const std::exception& error) {
    ledger.failedTry(lock, base::now());
    base::console_line("Error: Failed to take over the state stored on the server: {}", error.what());
  }
}

std::string loadStateJSON(const session::RequestContext& context, const text::JsonValue& document,
                          const CopyLedger::Lock& lock) {
  return base::show(categoriesOf(takeOver(context, &document, lock)));
}

}  // namespace wayhouse::state
