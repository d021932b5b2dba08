/*
 * Builds the pulverize groups from the groupNames line, the groupList table and the worthless
 * table of a user script. The names must come first: they create the empty groups, in the order in
 * which groupList refers to them by index. The two later steps only append item ids.
 */
#include <fmt/format.h>

#include "gamedata/lines.h"
#include "gamedata/parsers.h"
#include "text/regex.h"

namespace wayhouse::gamedata {
namespace {

std::vector<text::Groups> table_entries(std::string_view script, std::string_view table, const text::Regex& entry) {
  // The lines are joined without a separator, so an entry may run over a line break.
  return matchGroups(entry, fmt::format("{}", fmt::join(table_lines(script, table, "});"), "")));
}

base::WholeNumber item_id(std::string_view digits) { return base::maybeRead<base::WholeNumber>(digits).value(); }

std::vector<PulverizeGroup> empty_groups(std::string_view script) {
  static const text::Regex quoted_name(R"re("([^"]+)")re");
  auto lines = base::split(script, '\n');
  std::erase_if(lines, [](auto line) { return !base::contains(line, "var groupNames"); });
  if (lines.size() != 1) throw base::UserError("the pulverize data does not name its groups on exactly one line");
  std::vector<PulverizeGroup> groups;
  for (const auto& name : matchGroups(quoted_name, lines.front())) groups.push_back({name.front(), {}});
  return groups;
}

void add_listed_items(std::vector<PulverizeGroup>& groups, std::string_view script) {
  // 12:[3,0] puts item 12 into the group with index 3; the numbers after the first are not used.
  static const text::Regex entry(R"(([0-9]+):\[([0-9,]+)\])");
  for (const auto& match : table_entries(script, "var groupList", entry)) {
    const auto first_number = base::split(match[1], ',').front();
    // The pattern also admits [,3], whose first number is empty.
    if (first_number.empty()) throw base::InternalError("Error parsing pulverize data");
    const auto index = base::maybeRead<std::int64_t>(first_number);
    // The pattern admits no minus sign, so only the upper bound is tested.
    if (index && *index < std::ssize(groups)) groups[*index].second.push_back(item_id(match[0]));
  }
}

void add_worthless_items(std::vector<PulverizeGroup>& groups, std::string_view script) {
  static const text::Regex entry("([0-9]+):1");
  const auto matches = table_entries(script, "var worthless", entry);
  for (auto& [label, ids] : groups) {
    if (label != "Worthless") continue;
    for (const auto& match : matches) ids.push_back(item_id(match[0]));
  }
}

}  // namespace

std::vector<PulverizeGroup> parse_pulverize_groups(std::string_view user_script) {
  auto groups = empty_groups(user_script);
  // Without groups there is nothing to add to, and write_cache_file keeps an existing file when
  // the list is empty.
  if (groups.empty()) return groups;
  add_listed_items(groups, user_script);
  add_worthless_items(groups, user_script);
  return groups;
}

}  // namespace wayhouse::gamedata
