#pragma once

#include <string>
#include <string_view>

#include "http/hosts.h"
#include "http/limits.h"

namespace wayhouse::gamedata {

/// Downloads a file from its source. If that fails, or answers with anything but success, it says so on the console and
/// asks the maker's mirror for the file of the same name. The mirror's failure is thrown.
std::string load_data_file(const http::Host& source, std::string_view path, const http::Options& options);

/// The same for one of the other client's tab-separated files.
std::string load_data_file_by_name(std::string_view file_name, const http::Options& options);

std::string get_current_version();

/// Asks the maker's site. "?" if its answer does not look like a version.
std::string get_latest_version(const http::Options& options);

}  // namespace wayhouse::gamedata
