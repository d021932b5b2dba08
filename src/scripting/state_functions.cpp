#include "base/errors.h"
#include "base/notation.h"
#include "scripting/host_functions.h"
#include "state/variables.h"

namespace wayhouse::scripting {
namespace {

using state::StateSet;

struct Variable {
  StateSet set;
  std::string name;
};

/// Scripts know the stored sets by their own names, and the fight variables of the day as the set "fight".
std::optional<Variable> find_variable(const std::string& set, const std::string& name) {
  if (set == "fight") return Variable{StateSet::day, std::string(state::fight_prefix) + name};
  if (set != "character" && set != "ascension" && set != "day" && set != "session") return std::nullopt;
  return Variable{state::parseStateSet(set), name};
}

/// A script is told which variable it asked for too soon, in words that scripts match.
void require_state(const RequestContext& context, std::string_view verb, std::string_view name) {
  if (canReadState(context)) return;
  throw base::UserError(fmt::format(R"(Error: Trying to {} state "{}" before state is available.)", verb, name));
}

}  // namespace

std::string get_state(const RequestContext& context, const std::string& set, const std::string& name) {
  require_state(context, "get", name);
  const auto variable = find_variable(set, name);
  if (!variable) throw base::UserError("cannot read stateset " + base::show(set));
  return state::getState(context, variable->set, variable->name).value_or("");
}

void set_state(const RequestContext& context, const std::string& set, const std::string& name,
               const std::string& value) {
  require_state(context, "set", name);
  const auto variable = find_variable(set, name);
  // The character set holds the player's own settings.
  if (!variable || variable->set == StateSet::character)
    throw base::UserError("cannot write to stateset " + base::show(set));
  if (value.empty()) {
    state::unsetState(context, variable->set, variable->name);
  } else {
    state::setState(context, variable->set, variable->name, value);
  }
}

void reset_fight_state(const RequestContext& context) { state::resetFightState(context); }

std::string can_read_state(const RequestContext& context) { return canReadState(context) ? "yes" : "no"; }

}  // namespace wayhouse::scripting
