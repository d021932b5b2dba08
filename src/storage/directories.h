#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Where a player's history lives: under $WAYHOUSE_DIRECTORY, or else under "wayhouse" in the application-data folder.
namespace wayhouse::storage {

enum class DirectoryKind {
  sqlite3_log,  ///< "logs/raw/": the page-load logs and their compressed copies
  state,        ///< "state/": the state databases and the map files
};

/// Whether a name from the network stays in the directory that it is put in: it is not "..", and holds no "/", "\",
/// ":" or zero byte. No name of ours has a colon, and where one is not a drive it names a stream of another file.
bool isPlainFileName(std::string_view file_name);

/// The directory's path, ending in "/". Creates it, for its owner only, if it is missing.
std::string getDirectoryPath(DirectoryKind kind);

/// Creates both directories, and throws UserError, naming the directory and the reason, unless files can be made in
/// both. Without them no page would leave a trace, so this is checked before the first page.
void prepareDirectories();

/// The path of a file in that directory. Names come from the network, so one that could lead anywhere else is refused
/// with a UserError.
std::string getFilePath(DirectoryKind kind, std::string_view file_name);

inline constexpr std::string_view log_extension = ".ascension-log.sqlite3";

/// The name of the page-load log of one ascension of a character.
std::string logFileName(std::string_view character, std::int64_t ascension);

std::string stateFileName(std::string_view character);

}  // namespace wayhouse::storage
