/*
 * Decides from two stamp files whether the cached game data is stale and, if so, downloads, parses
 * and writes it anew. One stamp tells of the last completed update, the other of the last attempt,
 * and both must be due. The attempt is stamped before the downloads and the update after them, so
 * a run that breaks off is not repeated at once. A mutex keeps one updater object to one run at a
 * time.
 */
#include "gamedata/update.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/version.h"
#include "gamedata/downloads.h"
#include "gamedata/parsers.h"

namespace wayhouse::gamedata {
namespace {

using namespace std::chrono_literals;

/// Holds the program's User-Agent and a time, so that a new version finds it stale.
struct StampFile {
  const char* path;
  std::chrono::seconds lifetime;
};

constexpr StampFile update_stamp{"cache/data/last_update", 24h};
constexpr StampFile attempt_stamp{"cache/data/last_attempt", 2h};

using Stamp = std::pair<std::string, base::UtcTime>;

// The default, due and without an age, stands for a stamp that is missing or cannot be read.
struct StampCheck {
  bool due = true;
  std::optional<std::chrono::nanoseconds> age{};
};

StampCheck check_stamp(StampFile file, base::UtcTime now) {
  const auto stamp = base::maybeRead<Stamp>(platform::read_file_if_exists(file.path).value_or(""));
  if (!stamp) return {};
  const auto& [agent, time] = *stamp;
  // With a lifetime of 24 hours, a stamp of 23 hours is not due and one of exactly 24 is. Another
  // User-Agent makes it due at any age.
  return {agent != base::wayhouseUserAgent || now - time >= file.lifetime, now - time};
}

void write_stamp(StampFile file, base::UtcTime now) {
  platform::write_file(file.path, base::show(Stamp(base::wayhouseUserAgent, now)));
}

// The two sanity checks look for names that the game has always had. If one is missing, the source has changed its
// format and the old file is the better one.

void check_item_table(const std::vector<Record>& items) {
  const auto has = [&](std::string_view name) {
    return std::ranges::any_of(items, [&](const Record& item) { return base::lookup(item, "name") == name; });
  };
  if (has("Boris's Helm") && has("Orcish Frat House blueprints")) {
    write_cache_file(items_file, items);
    return;
  }
  constexpr std::string_view banner = "  ---   \nError parsing item names!\n  ---   ";
  // A failed check only reports. The update goes on with the next file and can still end as
  // completed.
  base::console_line("{0}\n  {1} items, data:\n      {2}\n{0}", banner, items.size(), base::show(items));
}

void check_semirares(const std::vector<std::string>& names) {
  if (std::ranges::count(names, "All The Rave") > 0) {
    write_cache_file(semirares_file, names);
  } else {
    base::console_line("Error parsing semirares!");
  }
}

void download_data_files(const http::Options& options) {
  const auto table = [&](std::string_view name) { return load_data_file_by_name(name, options); };
  const auto file = [&](const http::Host& host, std::string_view path) { return load_data_file(host, path, options); };

  // Each file is written before the next source is asked, so an exception leaves the earlier files
  // already replaced.
  check_item_table(build_item_records(
      {table("itemdescs.txt"), table("fullness.txt"), table("inebriety.txt"), table("spleenhit.txt")}));
  write_cache_file(recipes_file, parse_recipes(table("concoctions.txt")));
  check_semirares(parse_semirares(file(http::client_repo_host, "/viewvc/cardonel/src/Cardonel.java")));
  write_cache_file(choice_spoilers_file,
                   parse_choice_spoilers(file(http::userscript_host, "/scripts/source/68727.user.js")));
  write_cache_file(pulverize_groups_file,
                   parse_pulverize_groups(file(http::userscript_host, "/scripts/source/67792.user.js")));
  write_cache_file(monster_list_file, parse_monster_list(file(http::bot_host, "/faxbot/faxbot.xml")));
}

}  // namespace

// Takes no lock, so the answer is only a hint; the update checks the stamps again under its lock.
bool DataFileUpdater::may_be_due(base::UtcTime now) {
  try {
    return check_stamp(update_stamp, now).due && check_stamp(attempt_stamp, now).due;
  } catch (const std::system_error&) {
    return true;  // The update will meet the same failure and report it.
  }
}

void DataFileUpdater::update_data_files_at(base::UtcTime now) {
  const std::unique_lock alone(running_, std::try_to_lock);
  if (!alone) return;
  const auto last_update = check_stamp(update_stamp, now);
  if (!last_update.due || !check_stamp(attempt_stamp, now).due) return;

  if (last_update.age) {
    base::console_line("Updating data files... [{}s old]", base::format_seconds(*last_update.age));
  } else {
    base::console_line("Downloading data files...");
  }
  // On a first run the directory must exist before the stamp can be written.
  platform::create_directories(cache_directory);
  // Written before the first download, so that a run that fails or is cut short still counts as an
  // attempt.
  write_stamp(attempt_stamp, now);
  try {
    download_data_files(options_);
    write_stamp(update_stamp, now);
    base::console_line("Data files updated.");
  } catch (const std::exception& error) {
    base::console_line("Failed to update data files: {}", error.what());
    // This text does not read as a stamp, so the update is due whatever the old one said, and only
    // the attempt stamp holds back the next try.
    platform::write_file(update_stamp.path, "failed");
  }
}

}  // namespace wayhouse::gamedata
