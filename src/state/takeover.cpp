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
  TakeoverFacts facts{.hasCopy = copy.has_value(),
                      .copyTurn = stamp,
                      .marker = base::maybeRead<std::int64_t>(marker.value_or("")),
                      .ahead = marks.ahead,
                      .copyNewer = marks.copyNewer,
                      .owedTurns = {}};
  for (const auto& change : marks.owed) facts.owedTurns.push_back(change.turn);
  Decided decided{decideTakeover(facts), {}};
  if (copy) reportAge(*copy, marker, decided.plan.takeCopy);
  if (decided.plan.takeCopy) decided.taken = setsThatStillApply(*copy, character);
  return decided;
}

/// What a takeover has done. The ledger is settled, and the tables have the outcome or have it queued.
struct Outcome {
  Sets taken;           ///< What it took of the copy.
  bool upload = false;  ///< The copy lacks something of ours.
};

/// Decides, and puts the winner and the owed changes that still count in memory and in the tables. `document` is the
/// copy, or null where the store holds none. Waits for the rewrite where there is a copy, and throws if it cannot be
/// made now: the rewrite is then queued. The caller has read our sets anew from the tables.
Outcome apply(const session::RequestContext& context, const text::JsonValue* document, const CopyLedger::Lock& lock) {
  auto& ledger = CopyLedger::of(context);
  const auto character = getApiInfo(context);
  const auto marker = getState(context, StateSet::character, change_marker);
  const session::StateCell::Writing writing(getStateRef(context));
  const auto ours = getStateRef(context).current()->stateMaps;
  const auto marks = ledger.marks(context, lock);
  Decided decided;
  try {
    decided = decide(character, document, marker, marks);
  } catch (const base::UserError&) {
    // A copy that cannot be read is to be replaced by ours, which the next change or the logout uploads.
    withStateDb(context, character, ledger.settle(lock, true, marks.note));
    throw;
  }
  Outcome outcome{std::move(decided.taken), decided.plan.upload};
  if (outcome.taken.contains(StateSet::day))
    outcome.taken[StateSet::day] = withOwnFightVariables(outcome.taken[StateSet::day], ours[StateSet::day]);
  // A copy of which nothing applies, as one of another character, is no copy of ours: ours replaces it.
  if (decided.plan.takeCopy && outcome.taken.empty()) outcome.upload = true;

  // Ours holds every owed change already. One is made again on a set that the copy replaces where it is not older
  // than the copy; and every one that is made is a change that the copy lacks.
  auto replaced = outcome.taken;
  bool owed_made = false;
  for (std::size_t i = 0; i < marks.owed.size(); ++i) {
    const auto& change = marks.owed[i];
    for (const auto set : {StateSet::character, StateSet::ascension, StateSet::day}) {
      if (change.table != stateTableName(context, character, set)) continue;
      if (!decided.plan.makeOwed[i] && outcome.taken.contains(set)) continue;
      auto& variables = replaced.try_emplace(set, ours[set]).first->second;
      variables.erase(change.name);
      if (change.value) variables.emplace(change.name, *change.value);
      owed_made = true;
    }
  }
  outcome.upload = outcome.upload || owed_made;
  // Decided: no change from now on is owed.
  auto settle = ledger.settle(lock, outcome.upload, marks.note);
  const auto settled = [settle = std::move(settle), owed_made,
                        turns = std::to_string(character.apiTurnsPlayed())](storage::Database& database) {
    settle(database);
    // Made again now, they are changes of this turn, which the copy lacks until the upload.
    if (owed_made) writeVariable(database, "character", change_marker, turns);
  };
  if (document != nullptr) {
    storeLoadedSettings(context, writing, replaced, settled);
  } else {
    // Nothing replaces ours, which memory has read anew from the tables, owed changes included.
    withStateDb(context, character, settled);
  }
  return outcome;
}

/// Applies the decision over `document`, and uploads where the copy lacks something of ours.
Outcome takeOver(const session::RequestContext& context, const text::JsonValue* document,
                 const CopyLedger::Lock& lock) {
  auto outcome = apply(context, document, lock);
  CopyLedger::of(context).forgetNewerCopy(context, lock);
  if (outcome.upload) {
    try {
      uploadStateJSON(context, lock);
    } catch (const std::exception& error) {
      // The mark says that ours is ahead, so the next change or the logout uploads it.
      base::console_line("Error: Failed to store the settings on the server: {}", error.what());
    }
  }
  return outcome;
}

/// The one path of a takeover, under the lock: fetch, read this computer's sets anew, decide, apply, upload. Returns
/// the printed list of what it took of the copy, or none where the store holds no copy.
std::optional<std::string> takeOverFetched(const session::RequestContext& context, const CopyLedger::Lock& lock) {
  const auto store = text::parse_json_object(*fetchActionBar(context));
  if (!store) throw base::UserError(malformed_store);
  const auto* document = text::find_member(state_member, *store);
  // There is no state to put the copy in, nor changes owed to make on it.
  if (!canReadState(context) && document == nullptr) return std::nullopt;
  requireReadableState(context);
  // The fetch has brought a new status, and with it perhaps a new day. And only the tables hold the change marker, and
  // what other sessions of this computer have changed.
  reloadStoredSets(context);
  const auto outcome = takeOver(context, document, lock);
  return document == nullptr ? std::nullopt : std::optional(base::show(categoriesOf(outcome.taken)));
}

}  // namespace

TakeoverPlan decideTakeover(const TakeoverFacts& facts) {
  const bool recent =
      facts.hasCopy && (facts.copyNewer || (facts.copyTurn && (!facts.marker || *facts.copyTurn > *facts.marker ||
                                                               (*facts.copyTurn == *facts.marker && !facts.ahead))));
  TakeoverPlan plan{.takeCopy = recent, .makeOwed = {}, .upload = false};
  for (const auto& turn : facts.owedTurns) {
    plan.makeOwed.push_back(!recent || !facts.copyTurn || !turn || *turn >= *facts.copyTurn);
  }
  plan.upload = std::ranges::find(plan.makeOwed, true) != plan.makeOwed.end() ||
                (!recent && (facts.ahead || (facts.hasCopy && facts.copyTurn)));
  return plan;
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
  return base::show(categoriesOf(takeOver(context, &document, lock).taken));
}

}  // namespace wayhouse::state
