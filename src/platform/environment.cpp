/*
 * Reads environment variables and derives the data directory from them.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <stdexcept>

namespace wayhouse::platform {

std::optional<std::string> lookupEnvVar(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): the program never changes its environment
  if (value == nullptr) return std::nullopt;
  return value;
}

std::string application_data_directory() {
  // A variable set to the empty text is passed over like a missing one. With just HOME=/root, the
  // result is /root/.local/share.
  if (auto data_home = lookupEnvVar("XDG_DATA_HOME").value_or(""); !data_home.empty()) return data_home;
  if (const auto home = lookupEnvVar("HOME").value_or(""); !home.empty()) return home + "/.local/share";
  throw std::runtime_error("no application data directory: neither XDG_DATA_HOME nor HOME is set");
}

}  // namespace wayhouse::platform
