#pragma once

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The ways in which the parsers cut up a text. A carriage return stays at the end of its line.
namespace wayhouse::gamedata {

using Fields = std::vector<std::string_view>;

/// The rows of a tab-separated file, without its format line, its empty lines and its "#" comments.
/// Throws UserError for the empty text, which has not even a format line.
std::vector<Fields> tab_separated_rows(std::string_view text);

/// The lines from the first that contains `start` up to, but not including, the first from there on that contains
/// `end`.
std::vector<std::string_view> table_lines(std::string_view text, std::string_view start, std::string_view end);

/// What `parse`, which returns an optional, makes of the lines or rows that it recognises.
template <typename Line, typename Parse>
auto parse_each(const std::vector<Line>& lines, Parse parse) {
  std::vector<typename std::invoke_result_t<Parse, Line>::value_type> results;
  for (const auto& line : lines) {
    if (auto result = parse(line)) results.push_back(*std::move(result));
  }
  return results;
}

}  // namespace wayhouse::gamedata
