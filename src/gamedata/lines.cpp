/*
 * Cuts a text into lines and fields, which are views into the caller's text and must not outlive
 * it.
 */
#include "gamedata/lines.h"

#include <algorithm>
#include <span>

#include "base/errors.h"
#include "base/strings.h"

namespace wayhouse::gamedata {

std::vector<Fields> tab_separated_rows(std::string_view text) {
  const auto lines = base::split(text, '\n');
  if (lines.empty()) throw base::UserError("the data file is empty");
  std::vector<Fields> rows;
  // The first line is dropped by position, whatever it holds.
  for (const auto line : std::span(lines).subspan(1)) {
    if (!line.empty() && !line.starts_with('#')) rows.push_back(base::split(line, '\t'));
  }
  return rows;
}

std::vector<std::string_view> table_lines(std::string_view text, std::string_view start, std::string_view end) {
  const auto lines = base::split(text, '\n');
  const auto first = std::ranges::find_if(lines, [&](auto line) { return base::contains(line, start); });
  // Without `start` the result is empty; without `end` it runs to the last line.
  return {first, std::find_if(first, lines.end(), [&](auto line) { return base::contains(line, end); })};
}

}  // namespace wayhouse::gamedata
