#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/errors.h"
#include "base/notation.h"
#include "base/notation_reader.h"
#include "base/numbers.h"
#include "base/strings.h"
#include "platform/files.h"

// The parsed game data, each file one value in the printed notation. The update replaces a file in one step, so any
// thread may read at any time.
namespace wayhouse::gamedata {

using Record = base::TextPairs;
using Recipe = std::pair<std::string, Record>;                                  ///< The product and how it is made.
using PulverizeGroup = std::pair<std::string, std::vector<base::WholeNumber>>;  ///< The label and the item ids.

/// A file that holds a list of `Entry`.
template <typename Entry>
struct CacheFile {
  const char* path;
};

inline constexpr const char* cache_directory = "cache/data";

inline constexpr CacheFile<Record> items_file{"cache/data/items"};
inline constexpr CacheFile<Recipe> recipes_file{"cache/data/recipes"};
inline constexpr CacheFile<std::string> semirares_file{"cache/data/semirares"};
inline constexpr CacheFile<Record> choice_spoilers_file{"cache/data/choice-spoilers"};
inline constexpr CacheFile<PulverizeGroup> pulverize_groups_file{"cache/data/pulverize-groups"};
inline constexpr CacheFile<Record> monster_list_file{"cache/data/faxbot-monsterlist"};

/// A file that does not hold its shape is shown on the console and gives an InternalError.
template <typename Entry>
std::vector<Entry> read_data_file(CacheFile<Entry> file) {
  const auto contents = platform::read_file(file.path);
  if (auto entries = base::maybeRead<std::vector<Entry>>(contents)) return *std::move(entries);
  base::console_line("=== ERROR ===\nError reading data file: {}\n{}\n=== ERROR ===", file.path, contents);
  throw base::InternalError(fmt::format("Failed to read data file: {}", file.path));
}

/// An empty list means that the source has changed its format, so it does not replace a file that exists.
template <typename Entry>
void write_cache_file(CacheFile<Entry> file, const std::vector<Entry>& entries) {
  if (entries.empty() && platform::file_exists(file.path)) {
    base::console_line("Nothing recognised in the download for {}; keeping the old file.", file.path);
    return;
  }
  platform::write_file_atomic(file.path, ".", base::show(entries));
}

}  // namespace wayhouse::gamedata
