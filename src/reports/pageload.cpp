/*
 * Turns the rows of a log into LogPageload records. For each row the column types are checked, the
 * two status texts are parsed through one StatusReader, and the fields are then drawn from both. A
 * column of the wrong type or a status that is no JSON object ends the whole reading with an
 * exception. An exception while the record itself is put together costs only that row.
 */
#include "reports/pageload.h"

#include <memory>
#include <optional>

#include "base/console.h"
#include "base/errors.h"
#include "base/notation.h"
#include "base/notation_reader.h"
#include "text/game_status.h"
#include "text/secrets.h"

namespace wayhouse::reports {
namespace {

using namespace std::string_view_literals;
using text::JsonObject;

constexpr auto trail_effect = "91635be2834f8a07c8ff9e3b47d2e43a"sv;

// A status is mostly inventory and equipment. Only these members are kept, so whatever is read below belongs here.
constexpr std::array members_read{"status"sv,    "turnsthisrun"sv,   "daysthisrun"sv, "rollover"sv, "freedralph"sv,
                                  "rawmuscle"sv, "rawmysticality"sv, "rawmoxie"sv,    "lastadv"sv,  "name"sv,
                                  "container"sv, "effects"sv,        trail_effect};

// Filled by position in current_row, so the order of the members must stay that of the selected
// columns.
struct RowTexts {
  std::string idx;
  std::string requestedurl;
  std::string retrievedurl;
  std::string statusbefore;
  std::string statusafter;
};

// The stored text wraps the status in a member of an outer object; the inner object is returned.
JsonObject get_status_object(std::string_view status_text) {
  const auto answer = text::parse_json_object(status_text, members_read);
  if (!answer) throw base::UserError("a status in the log is not a JSON object");
  return text::required_object("status", *answer);
}

/// Remembers the last status: a row's status before is usually the very text of the previous row's status after.
class StatusReader {
 public:
  // The result is shared, so the status before stays alive when reading the status after replaces
  // the remembered one.
  std::shared_ptr<const JsonObject> read(const std::string& status_text) {
    if (!last_status_ || status_text != last_text_) {
      // Parsing comes first: if it throws, the remembered text and object still belong together.
      last_status_ = std::make_shared<JsonObject>(get_status_object(status_text));
      last_text_ = status_text;
    }
    return last_status_;
  }

 private:
  std::string last_text_;
  std::shared_ptr<const JsonObject> last_status_;
};

// With 11 turns played the next is 12. A page that spends that turn has 12 before and 13 after.
std::int64_t next_turn(const JsonObject& status) {
  return base::checked_add(text::required_number("turnsthisrun", status), 1);
}

// A status without daysthisrun must have rollover instead. Either value serves both to tell days
// apart and as the number in the day's title.
std::int64_t day_of(const JsonObject& status) {
  const auto day = text::get_number_field("daysthisrun", status);
  return day ? *day : text::required_number("rollover", status);
}

Stats get_stats(const JsonObject& status) {
  return {text::required_number("rawmuscle", status), text::required_number("rawmysticality", status),
          text::required_number("rawmoxie", status)};
}

// A status without an effects object counts as not having the effect. Only the presence of the key
// matters, not its value.
bool has_trail_effect(const JsonObject& status) {
  const auto* effects = text::find_member_as<JsonObject>("effects", status);
  return effects != nullptr && text::find_member(trail_effect, *effects) != nullptr;
}

// The day comes from the status before the page and the zone from the one after, so a page that
// leads to a new zone is filed under that zone.
LogPageload make_record(const RowTexts& row, const JsonObject& before, const JsonObject& after) {
  return {.logidx = base::read_e(row.idx),
          .uri = text::mkUri(row.requestedurl),
          .effuri = text::mkUri(row.retrievedurl),
          .turn_before = next_turn(before),
          .turn_after = next_turn(after),
          .ascensionday = day_of(before),
          .zonename = text::required_text("name", text::required_object("lastadv", after)),
          .zonecontainer = text::required_text("container", text::required_object("lastadv", after)),
          .stats_before = get_stats(before),
          .stats_after = get_stats(after),
          .trail_before = has_trail_effect(before),
          .trail_after = has_trail_effect(after)};
}

std::optional<LogPageload> parse_pageload_row(const RowTexts& row, StatusReader& statuses) {
  const auto before = statuses.read(row.statusbefore);
  const auto after = statuses.read(row.statusafter);
  // Only the status before is tested, so the page load that sets freedralph to 1 is itself still
  // kept.
  if (text::get_number_field("freedralph", *before) == 1) return std::nullopt;
  try {
    return make_record(row, *before, *after);
  } catch (const std::exception& error) {
    // A requested URL can carry a password, and these contents go to the console.
    const std::vector contents{row.idx, text::maskPasswords(row.requestedurl), text::maskPasswords(row.retrievedurl),
                               row.statusbefore, row.statusafter};
    base::console_line("Error parsing row: {}: {}\n  contents: {}", base::show(row.idx), error.what(),
                       base::show(contents));
    return std::nullopt;
  }
}

RowTexts current_row(const storage::Statement& rows) {
  const auto column = [&](int index, storage::ColumnType type) {
    // The type is asked for before the text, because SQLite leaves a column's type undefined once
    // its value has been converted.
    if (rows.columnType(index) != type) throw base::UserError("a row of the log has an unexpected shape");
    return rows.columnText(index);
  };
  using enum storage::ColumnType;
  return {column(0, integer), column(1, text), column(2, text), column(3, text), column(4, text)};
}

}  // namespace

std::vector<LogPageload> read_pageloads(storage::Statement& rows) {
  std::vector<LogPageload> records;
  // One reader serves all rows; one per row could not reuse the status of the row before.
  StatusReader statuses;
  while (rows.step()) {
    if (auto record = parse_pageload_row(current_row(rows), statuses)) records.push_back(*std::move(record));
  }
  return records;
}

}  // namespace wayhouse::reports
