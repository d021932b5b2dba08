/*
 * Finds a short text that says what a turn was spent on. A page's HTML is tried against the
 * patterns for a fight, a results box and a title row, in that order. describe_turn loads the page
 * texts from the log's database one at a time, so pages older than the one that settles the answer
 * are not read.
 */
#include "reports/descriptions.h"

#include <algorithm>
#include <array>
#include <ranges>

#include "base/errors.h"
#include "storage/pageloads.h"
#include "text/regex.h"

namespace wayhouse::reports {
namespace {

constexpr std::array<std::string_view, 3> adventure_pages{"/adventure.php", "/choice.php", "/fight.php"};

std::optional<std::string> only_capture(const text::Regex& pattern, std::string_view page) {
  auto match = text::onlyMatch(pattern, page);
  if (!match) return std::nullopt;
  return std::move(match->front());
}

std::optional<std::string> title_row_heading(std::string_view page) {
  static const text::Regex title_row(
      R"(<tr><td style="color: white;" align=center bgcolor=blue><b>([^<]+)</b></td></tr>)");
  auto title = only_capture(title_row, page);
  // These two titles only introduce results and describe nothing. An empty optional equals
  // neither, so a page without a title falls through and gives none as well.
  if (title == "Adventure Results:" || title == "Results:") return std::nullopt;
  return title;
}

std::optional<std::string> results_box_heading(std::string_view page) {
  static const text::Regex results_box(
      R"(<td style="color: white;" align=center bgcolor=blue><b>[a-zA-Z]* Results:</b></td></tr>)"
      R"(<tr><td style="padding: 5px; border: 1px solid blue;"><center><table><tr><td><center><b>([^<]*)</b>)");
  auto heading = only_capture(results_box, page);
  return heading ? heading : title_row_heading(page);
}

std::string page_text(storage::Database& log, const LogPageload& pageload) {
  auto rows = runDbQuery(log, storage::select_pagetext_sql, {std::to_string(pageload.logidx)});
  if (rows.size() != 1 || !rows[0][0]) {
    throw base::UserError(fmt::format("the page text of row {} was not found as expected", pageload.logidx));
  }
  return *std::move(rows[0][0]);
}

}  // namespace

std::optional<std::string> page_description(std::string_view page) {
  static const text::Regex fight(">You're fighting <span id='monname'>([^<]*)</span><");
  auto monster = only_capture(fight, page);
  return monster ? monster : results_box_heading(page);
}

std::string describe_turn(storage::Database& log, std::span<const LogPageload> pageloads) {
  std::optional<std::string> newer_path;
  for (const auto& pageload : pageloads | std::views::reverse) {
    const auto& path = pageload.effuri.path;
    const bool adventure = std::ranges::count(adventure_pages, path) > 0;
    const auto description = page_description(page_text(log, pageload));
    // A page outside adventure_pages counts only if the turn number changed across it.
    if (description && (adventure || pageload.turn_before != pageload.turn_after)) return *description;
    if (!adventure || newer_path.value_or(path) != path) {
      return fmt::format("??? {} <- {} ???", newer_path.value_or("?"), path);
    }
    newer_path = path;
  }
  return fmt::format("??? {} ???", newer_path.value_or("?"));
}

}  // namespace wayhouse::reports
