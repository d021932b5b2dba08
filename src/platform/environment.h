#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wayhouse::platform {

/// Part of the User-Agent by which the game knows this program, so it is the same on every system.
inline constexpr std::string_view platform_name = "windows";

/// Read anew at every call. A variable that is set to the empty text is present.
std::optional<std::string> lookupEnvVar(const char* name);

/// `$XDG_DATA_HOME`, or else `~/.local/share`. Throws when the environment names neither.
std::string application_data_directory();

}  // namespace wayhouse::platform
