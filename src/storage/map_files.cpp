/*
 * Loads and saves maps as printed text in the state directory, with getFilePath refusing
 * unsuitable names in both directions.
 */
#include "storage/map_files.h"

#include "base/console.h"
#include "base/errors.h"
#include "base/notation.h"
#include "base/notation_reader.h"
#include "platform/files.h"
#include "storage/directories.h"

namespace wayhouse::storage {

base::TextMap readMapFromFile(const std::string& file_name) {
  const auto contents = platform::read_file_if_exists(getFilePath(DirectoryKind::state, file_name));
  if (!contents) {
    base::console_line("State file {} does not already exist.", file_name);
    return {};
  }
  // Contents that are no map must not pass for an empty one: a caller that changes the map and
  // writes it back would then replace the whole file.
  if (auto map = base::maybeRead<base::TextMap>(*contents)) return *std::move(map);
  throw base::UserError(fmt::format("state file {} does not hold a map", file_name));
}

void writeMapToFile(const std::string& file_name, const base::TextMap& map) {
  const auto path = getFilePath(DirectoryKind::state, file_name);
  platform::write_file_atomic(path, getDirectoryPath(DirectoryKind::state), base::show(map));
}

}  // namespace wayhouse::storage
