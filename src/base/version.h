/*
 * Gives the User-Agent text and the version, which is whatever follows its first slash.
 */
#pragma once

#include <string_view>

namespace wayhouse::base {

inline constexpr std::string_view wayhouseUserAgent = "wayhouse/3.0-release-candidate-1-alpha";
inline constexpr std::string_view wayhouseVersion = wayhouseUserAgent.substr(wayhouseUserAgent.find('/') + 1);

}  // namespace wayhouse::base
