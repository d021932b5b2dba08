#pragma once

#include <string>
#include <string_view>

#include "base/strings.h"

// What logs and console lines show in place of passwords and cookies. A password is the value of any field whose
// name contains "password", in any letter case.
namespace wayhouse::text {

/// Leaves a URL valid.
inline constexpr std::string_view secret_mask = "***";

/// Masks the passwords in the query of a URL, which need not be a valid one.
std::string maskPasswords(std::string_view url);

base::TextPairs maskPasswords(base::TextPairs form);

/// Keeps the cookie's name and its "=".
std::string maskCookie(std::string_view cookie);

/// Masks the cookies that the headers set and the passwords in URLs that they name.
base::TextPairs maskHeaders(base::TextPairs headers);

}  // namespace wayhouse::text
