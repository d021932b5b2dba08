/*
 * Collects the lines of each monsterdata element into one string and picks four inner elements out
 * of it by pattern. A monster that fails a pattern ends the whole parse with an exception.
 */
#include <array>

#include "gamedata/parsers.h"
#include "text/regex.h"

namespace wayhouse::gamedata {
namespace {

struct Element {
  const char* key;
  text::Regex pattern;
};

Record parse_monster(std::string_view block) {
  // The key "name" comes from the actual_name element, and "description" from the name element.
  static const std::array elements{Element{"name", text::Regex("<actual_name>([^<]*)</actual_name>")},
                                   Element{"command", text::Regex("<command>([^<]*)</command>")},
                                   Element{"category", text::Regex("<category>([^<]*)</category>")},
                                   Element{"description", text::Regex("<name>([^<]*)</name>")}};
  Record record;
  for (const auto& [key, pattern] : elements) {
    const auto match = text::onlyMatch(pattern, block);
    if (!match) throw base::UserError(fmt::format("a monster in the list does not have exactly one {}", key));
    record.emplace_back(key, match->front());
  }
  return record;
}

}  // namespace

std::vector<Record> parse_monster_list(std::string_view xml) {
  std::vector<Record> monsters;
  std::string block;
  for (const auto line : base::split(xml, '\n')) {
    // The opening line discards whatever stood between two monsters. Both tags must fill their
    // line exactly.
    if (line == "<monsterdata>") block.clear();
    block += line;
    // The exchange leaves an empty block for the next monster.
    if (line == "</monsterdata>") monsters.push_back(parse_monster(std::exchange(block, {})));
  }
  return monsters;
}

}  // namespace wayhouse::gamedata
