/*
 * Escapes text for HTML and puts coloured message blocks into pages. add_colored_message escapes
 * its message and passes it to insert_colored_message, which looks for the last main table and
 * splits the page there, or puts the block before the whole page if none is found.
 */
#include "text/html.h"

#include <optional>

#include <fmt/core.h>

#include "base/strings.h"

namespace wayhouse::text {
namespace {

/// Where the page's last main table starts. It counts only with something before it, and something between it and
/// the page's end tags.
std::optional<std::size_t> find_main_table(std::string_view page) {
  constexpr auto npos = std::string_view::npos;
  const auto end_tags = page.rfind("</body></html>");
  if (end_tags == npos || end_tags == 0) return std::nullopt;
  // The search stops one byte short of the end tags, so a match always leaves at least one byte
  // between the two.
  const auto table = page.substr(0, end_tags - 1).rfind("<div style='overflow: auto'><center><table");
  if (table == npos || table == 0) return std::nullopt;
  return table;
}

}  // namespace

// "&" has to go first. After the tags, it would turn the "&lt;" made from "<" into "&amp;lt;".
std::string escape_html(std::string_view text) { return escape_tags(base::replace_all(text, "&", "&amp;")); }

std::string escape_tags(std::string_view text) {
  return base::replace_all(base::replace_all(text, "<", "&lt;"), ">", "&gt;");
}

// The colour and the markup go in as they are, so a caller with plain text has to escape it first.
std::string insert_colored_message(std::string_view colour, std::string_view markup, std::string_view page) {
  auto block = fmt::format(R"(<pre style="color: {}">{}</pre>)", colour, markup);
  const auto table = find_main_table(page);
  if (!table) return block.append(page);
  return fmt::format("{}<center><table width=95%><tr><td>{}</td></tr></table></center><br>{}", page.substr(0, *table),
                     block, page.substr(*table));
}

std::string add_colored_message(std::string_view message, std::string_view page) {
  return insert_colored_message("red", escape_html(message), page);
}

}  // namespace wayhouse::text
