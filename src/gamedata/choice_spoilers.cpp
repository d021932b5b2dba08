/*
 * Turns the advOptions table of a user script into records of a choice number and its spoiler
 * texts.
 */
#include <optional>

#include "gamedata/lines.h"
#include "gamedata/parsers.h"
#include "text/regex.h"

namespace wayhouse::gamedata {
namespace {

std::optional<Record> parse_choice_spoiler_line(std::string_view line) {
  static const text::Regex entry(R"(([0-9]+):(\[.*\]),)");
  const auto match = text::onlyMatch(entry, line);
  // 5:["Title","a","b"], gives the number 5 and the printed list of a and b.
  auto texts = match ? base::maybeRead<std::vector<std::string>>(match->at(1)) : std::nullopt;
  // An empty list has no title to erase.
  if (!texts || texts->empty()) return std::nullopt;
  texts->erase(texts->begin());  // The title of the choice.
  return Record{{"choice number", match->at(0)}, {"spoilers", base::show(*texts)}};
}

}  // namespace

std::vector<Record> parse_choice_spoilers(std::string_view user_script) {
  return parse_each(table_lines(user_script, "var advOptions", "};"), parse_choice_spoiler_line);
}

}  // namespace wayhouse::gamedata
