/*
 * Finds the base directory, from the environment or else the application-data folder, and builds
 * the paths of logs and state files under it. getFilePath checks a name before it joins it to the
 * result of getDirectoryPath, which creates the directory on the way, so even asking for a path
 * touches the disk. Nothing is kept here between calls.
 */
#include "storage/directories.h"

#include <system_error>

#include <fmt/core.h>

#include "base/errors.h"
#include "base/notation.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace wayhouse::storage {
using namespace std::string_view_literals;

namespace {

std::string baseDirectory() {
  auto directory = platform::lookupEnvVar("WAYHOUSE_DIRECTORY");
  if (!directory) directory = platform::application_data_directory() + "/wayhouse";
  // The callers append to this without a separator, so "/data" has to become "/data/".
  return directory->ends_with('/') ? *directory : *directory + '/';
}

}  // namespace

bool isPlainFileName(std::string_view file_name) {
  // The sv suffix keeps the literal's full length. As a plain C string it would end before the
  // zero byte, and that byte would go unchecked.
  return file_name != ".." && file_name.find_first_of("/\\:\0"sv) == std::string_view::npos;
}

std::string getDirectoryPath(DirectoryKind kind) {
  auto path = baseDirectory() + (kind == DirectoryKind::sqlite3_log ? "logs/raw/" : "state/");
  platform::create_directories(path);
  return path;
}

void prepareDirectories() {
  try {
    for (const auto kind : {DirectoryKind::sqlite3_log, DirectoryKind::state})
      platform::require_writable_directory(getDirectoryPath(kind));
  } catch (const std::system_error& error) {
    throw base::UserError(fmt::format("cannot keep the logs and the state in {}: {}", baseDirectory(), error.what()));
  }
}

std::string getFilePath(DirectoryKind kind, std::string_view file_name) {
  if (!isPlainFileName(file_name)) throw base::UserError("not a plain file name: " + base::show(file_name));
  return getDirectoryPath(kind).append(file_name);
}

std::string logFileName(std::string_view character, std::int64_t ascension) {
  return fmt::format("{}-{}{}", character, ascension, log_extension);
}

std::string stateFileName(std::string_view character) { return fmt::format("character-{}.state.sqlite3", character); }

}  // namespace wayhouse::storage
