/*
 * Joins four tab-separated tables into one list of item records. The three organ tables become
 * maps first, then each row of the descriptions is looked up in all of them. The name is the only
 * link between the tables, so both sides must go through the same lower-casing. The records keep
 * the order of the description rows.
 */
#include <array>
#include <optional>
#include <unordered_map>

#include "gamedata/lines.h"
#include "gamedata/parsers.h"

namespace wayhouse::gamedata {
namespace {

struct NamedNumber {
  std::string name;
  base::WholeNumber number;
};

/// By the item's name in lower case.
using OrganTable = std::unordered_map<std::string, base::WholeNumber>;

std::string to_lower_latin1(std::string_view name) {
  auto lower = base::to_lower(name);
  for (char& c : lower) {
    // Where char is signed, a byte such as 0xC9 would be negative and miss the range below.
    const auto code = static_cast<unsigned char>(c);
    // Latin-1 capitals lie 0x20 below their small letters, so 0xC9 becomes 0xE9. 0xD7 is the
    // multiplication sign, which has no case.
    if (code >= 0xC0 && code <= 0xDE && code != 0xD7) c = static_cast<char>(code + 0x20);
  }
  return lower;
}

std::optional<NamedNumber> parse_item_line(const Fields& fields) {
  const auto id = fields.size() >= 4 ? base::maybeRead<base::WholeNumber>(fields[0]) : std::nullopt;
  if (!id) return std::nullopt;
  return NamedNumber{std::string(fields[3]), *id};
}

std::optional<NamedNumber> parse_item_value_line(const Fields& fields) {
  const auto value = fields.size() >= 2 ? base::maybeRead<base::WholeNumber>(fields[1]) : std::nullopt;
  if (!value) return std::nullopt;
  return NamedNumber{to_lower_latin1(fields[0]), *value};
}

OrganTable parse_organ_table(std::string_view text) {
  OrganTable table;
  for (const auto& row : tab_separated_rows(text)) {
    // If a name comes twice, try_emplace keeps the first number.
    if (const auto entry = parse_item_value_line(row)) table.try_emplace(entry->name, entry->number);
  }
  return table;
}

}  // namespace

std::vector<Record> build_item_records(const ItemSources& sources) {
  const std::array organs{std::pair("fullness", parse_organ_table(sources.fullness)),
                          std::pair("drunkenness", parse_organ_table(sources.inebriety)),
                          std::pair("spleen", parse_organ_table(sources.spleen))};
  std::vector<Record> records;
  for (const auto& row : tab_separated_rows(sources.descriptions)) {
    const auto item = parse_item_line(row);
    if (!item) continue;
    // The record keeps the name's own spelling; the lower-case form serves only for the lookup.
    auto& record = records.emplace_back(Record{{"name", item->name}, {"id", item->number.decimal}});
    const auto lower_name = to_lower_latin1(item->name);
    for (const auto& [key, table] : organs) {
      if (const auto found = table.find(lower_name); found != table.end())
        record.emplace_back(key, found->second.decimal);
    }
  }
  return records;
}

}  // namespace wayhouse::gamedata
