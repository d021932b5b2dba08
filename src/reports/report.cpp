#include "reports/report.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/console.h"
#include "reports/runs.h"
#include "storage/pageloads.h"
#include "text/html.h"

namespace wayhouse::reports {
namespace {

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

constexpr std::string_view folding_section = R"(<div id="{prefix}{number}" class="{prefix}">
{header} <a href="#" onclick="return toggle(this, {prefix}d{number});" class="expander">[+]</a><br>
  <div id="{prefix}d{number}" class="details">
{contents}  </div>
</div>
)";

struct Level {
  char prefix;
  std::string (*title)(const LogPageload& first);
  RunKey inner_key;
};

constexpr std::array levels{
    Level{'d', [](const LogPageload& first) { return fmt::format("Day {}", first.ascensionday); }, same_container},
    Level{'c', [](const LogPageload& first) { return first.zonecontainer; }, same_zone},
    Level{'z', [](const LogPageload& first) { return first.zonename; }, same_turn},
};

class SectionRenderer {
 public:
  explicit SectionRenderer(storage::Database& log) : log_(log) {}

  /// A section with a single element in it is replaced by that element, though its number is used up.
  std::string render_group(std::size_t depth, Run run) {
    const auto& level = levels[depth];
    const int number = ++sections_made_[depth];
    auto elements = render_contents(depth, run);
    const auto header = fmt::format("{} {} {}", turn_range_span(RangeStyle::section, run),
                                    text::escape_tags(level.title(run.front())), stat_change_text(run));
    if (elements.size() == 1) return std::move(elements.front());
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
        std::ranges::move(turn_entry_lines(log_, inner), std::back_inserter(elements));
      }
    }
    return elements;
  }

  storage::Database& log_;
  std::array<int, levels.size()> sections_made_{};
};

}  // namespace

std::string parse_log_database(const std::string& file) {
  storage::Database log(file);
  storage::Statement rows(log, storage::select_pageloads_sql);
  const auto records = read_pageloads(rows);
  base::console_line("{} length rsgood: {}", file, records.size());

  std::string report(page_opening);
  SectionRenderer renderer(log);
  for (const auto day : cut_into_runs(records, same_day)) report.append(renderer.render_group(0, day)).append("\n");
  return report + "</body>\n</html>";
}

}  // namespace wayhouse::reports
