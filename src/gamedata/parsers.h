#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gamedata/cache_files.h"

// From the downloaded texts to what the cache files hold. All are pure functions, and all pass over lines that they do
// not recognise.
namespace wayhouse::gamedata {

/// The other client's four tab-separated files on items.
struct ItemSources {
  std::string descriptions;
  std::string fullness;
  std::string inebriety;
  std::string spleen;
};

/// One record per item: "name", "id", and those of "fullness", "drunkenness" and "spleen" that it has.
/// Throws if a text is empty.
std::vector<Record> build_item_records(const ItemSources& sources);

/// The cocktail and still recipes of the tab-separated file. Throws if the text is empty.
std::vector<Recipe> parse_recipes(std::string_view concoctions);

/// The names that the other client's source code tags as semirare encounters.
std::vector<std::string> parse_semirares(std::string_view source_code);

/// One record per choice: "choice number", and "spoilers", a printed list of texts.
std::vector<Record> parse_choice_spoilers(std::string_view user_script);

/// Throws unless exactly one line names the groups and every entry of their table has a group.
std::vector<PulverizeGroup> parse_pulverize_groups(std::string_view user_script);

/// One record per monster: "name", "command", "category" and "description". Throws unless each is there exactly once.
std::vector<Record> parse_monster_list(std::string_view xml);

}  // namespace wayhouse::gamedata
