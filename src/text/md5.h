#pragma once

#include <string>
#include <string_view>

namespace wayhouse::text {

/// The MD5 digest as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);

}  // namespace wayhouse::text
