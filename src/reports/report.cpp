/*
 * Builds the HTML report of a log in two passes. The first reads the records, cuts them into turns
 * and has several threads work out the entry lines of each. The second walks the same records by
 * day, container, zone and turn and nests those lines in sections. The passes meet in a map keyed
 * by the addresses of records, so the vector of records must not change or move until the
 * rendering is done.
 */
#include "reports/report.h"

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "base/console.h"
#include "base/threads.h"
#include "reports/runs.h"
#include "storage/pageloads.h"
#include "text/html.h"

namespace wayhouse::reports {
namespace {

// The style sheet hides the details, so an element's own style.display is empty until the first
// click. That is why toggle tests for 'block': a test for 'none' would waste that click.
constexpr std::string_view page_opening = R"(<html>
<head>
  <style>
    body { font-family: monospace; }
    .expander { color: green; }
    .turnrange { color: blue; }
    .turnrange.pageload { color: darkcyan; }
    .inside { min-width: 12em; }
    .details { margin-left: 20px; color: dimgray; display: none; }
  </style>
  <script type="text/javascript">
    function toggle(t, id) {
      if (id.style.display == 'block') {
        t.innerHTML = '[+]'
        id.style.display = 'none'
        return false
      } else {
        t.innerHTML = '[-]'
        id.style.display = 'block'
        return false
      }
    }
  </script>
</head>
<body>
)";

constexpr std::string_view plain_section = R"(<div id="{prefix}{number}" class="{prefix}">
{header}<br>
</div>
)";

// For prefix c and number 3 the section is c3 and its details are cd3. The click handler uses that
// id as a bare variable, which browsers provide for elements with an id. Returning false keeps the
// link from jumping to the top of the page.
constexpr std::string_view folding_section = R"(<div id="{prefix}{number}" class="{prefix}">
{header} <a href="#" onclick="return toggle(this, {prefix}d{number});" class="expander">[+]</a><br>
  <div id="{prefix}d{number}" class="details">
{contents}  </div>
</div>
)";

// One depth of nesting. The prefix serves as CSS class and starts the ids, the title is made from
// the run's first record, and inner_key cuts the run into the elements of the next depth.
struct Level {
  char prefix;
  std::string (*title)(const LogPageload& first);
  RunKey inner_key;
};

// Outermost first, as the depth is the index. The days themselves are cut by parse_log_database.
constexpr std::array levels{
    Level{'d', [](const LogPageload& first) { return fmt::format("Day {}", first.ascensionday); }, same_container},
    Level{'c', [](const LogPageload& first) { return first.zonecontainer; }, same_zone},
    Level{'z', [](const LogPageload& first) { return first.zonename; }, same_turn},
};

/// The entry lines of every turn run, by the run's first record.
using EntryLines = std::map<const LogPageload*, std::vector<std::string>>;

// These cuts must fall where the nested cuts of the renderer fall, since it looks up the first
// record of each innermost run. By same_turn alone, a turn 12 that spans two zones would be one
// run here but two there.
std::vector<Run> turn_runs(std::span<const LogPageload> records) {
  return cut_into_runs(records, [](const LogPageload& a, const LogPageload& b) {
    return same_day(a, b) && same_container(a, b) && same_zone(a, b) && same_turn(a, b);
  });
}

EntryLines describe_turns(const std::string& file, std::span<const Run> runs) {
  storage::Database log(file);
  EntryLines lines;
  const auto describe = [&] {
    // A run without lines gets an empty entry too; the renderer's at() would throw if it were
    // missing.
    for (const auto run : runs) lines[run.data()] = turn_entry_lines(log, run);
  };
  log.transaction(describe, storage::Begin::deferred);  // Or each page text would cost a locking of the file.
  return lines;
}

/// Reading the page texts is most of a report's work, and every other page waits for the report. So a few threads share
/// it, each with a connection of its own.
EntryLines describe_all_turns(const std::string& file, std::span<const Run> runs) {
  constexpr std::size_t threads = 4;
  // Adding 1 keeps the share above zero and the number of tasks at four or fewer: 10 runs are
  // split into 3, 3, 3 and 1, and 8 into 3, 3 and 2.
  const std::size_t share = runs.size() / threads + 1;
  base::TaskPool tasks;
  std::vector<std::shared_future<EntryLines>> shares;
  for (; !runs.empty(); runs = runs.subspan(std::min(share, runs.size()))) {
    shares.push_back(tasks.start_with_result(
        [&file, part = runs.first(std::min(share, runs.size()))] { return describe_turns(file, part); }));
  }
  EntryLines lines;
  // get() waits, and rethrows what the task threw. A shared_future returns a reference to the same
  // map each time, so both iterators belong together.
  for (const auto& described : shares) lines.insert(described.get().begin(), described.get().end());
  return lines;
}

class SectionRenderer {
 public:
  explicit SectionRenderer(EntryLines entry_lines) : entry_lines_(std::move(entry_lines)) {}

  /// A section with a single element in it is replaced by that element, though its number is used up.
  std::string render_group(std::size_t depth, Run run) {
    const auto& level = levels[depth];
    // The count runs through the whole report and does not restart in each parent, which keeps the
    // ids unique.
    const int number = ++sections_made_[depth];
    auto elements = render_contents(depth, run);
    const auto header = fmt::format("{} {} {}", turn_range_span(RangeStyle::section, run),
                                    text::escape_tags(level.title(run.front())), stat_change_text(run));
    // This can collapse several levels: a day with one container, one zone and one turn line
    // shrinks to that line.
    if (elements.size() == 1) return std::move(elements.front());
    // The template is chosen at run time, hence fmt::runtime. The plain one has no place for the
    // contents, and fmt ignores the spare argument.
    return fmt::format(fmt::runtime(elements.empty() ? plain_section : folding_section),
                       fmt::arg("prefix", level.prefix), fmt::arg("number", number), fmt::arg("header", header),
                       fmt::arg("contents", fmt::join(elements, "")));
  }

 private:
  std::vector<std::string> render_contents(std::size_t depth, Run run) {
    std::vector<std::string> elements;
    for (const auto inner : cut_into_runs(run, levels[depth].inner_key)) {
      if (depth + 1 < levels.size()) {
        elements.push_back(render_group(depth + 1, inner));
      } else {
        // The lines are moved out of the map, so a run can be rendered only once.
        std::ranges::move(entry_lines_.at(inner.data()), std::back_inserter(elements));
      }
    }
    return elements;
  }

  EntryLines entry_lines_;
  std::array<int, levels.size()> sections_made_{};
};

}  // namespace

std::string parse_log_database(const std::string& file) {
  storage::Database log(file);
  // A log's file is made empty, and gets its table with its first row.
  storage::Statement pages(log, "PRAGMA page_count;");
  // An empty file has zero pages, and selecting rows from it would fail for want of the table.
  const bool no_page_loads = pages.step() && pages.columnText(0) == "0";
  std::vector<LogPageload> records;
  if (!no_page_loads) {
    storage::Statement rows(log, storage::select_pageloads_sql);
    records = read_pageloads(rows);
  }
  base::console_line("{} length rsgood: {}", file, records.size());

  std::string report(page_opening);
  if (no_page_loads) report += "This log has no page loads yet.\n";
  SectionRenderer renderer(describe_all_turns(file, turn_runs(records)));
  for (const auto day : cut_into_runs(records, same_day)) report.append(renderer.render_group(0, day)).append("\n");
  return report + "</body>\n</html>";
}

}  // namespace wayhouse::reports
