/*
 * Picks the quoted names that stand before a SEMIRARE tag out of source code, at most one per
 * line.
 */
#include <optional>

#include "gamedata/lines.h"
#include "gamedata/parsers.h"
#include "text/regex.h"

namespace wayhouse::gamedata {
namespace {

std::optional<std::string> parse_semirare_line(std::string_view line) {
  // {"All The Rave", SEMIRARE} gives All The Rave.
  static const text::Regex tagged_name(R"re(\{ *"(.*)", *SEMIRARE *\})re");
  const auto match = text::onlyMatch(tagged_name, line);
  if (!match) return std::nullopt;
  return match->front();
}

}  // namespace

std::vector<std::string> parse_semirares(std::string_view source_code) {
  return parse_each(base::split(source_code, '\n'), parse_semirare_line);
}

}  // namespace wayhouse::gamedata
