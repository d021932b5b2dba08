#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace wayhouse::text {

/// Each part is kept as it was written, with its delimiter; an absent one is empty.
struct Authority {
  std::string userInfo;  ///< "user:secret@"
  std::string host;
  std::string port;  ///< ":8080"

  bool operator==(const Authority&) const = default;
};

/// An RFC 3986 URI reference, absolute or relative. Nothing in it is unescaped.
///
/// Formatting it with {} gives the form for logs and console lines, in which passwords are masked.
struct Uri {
  std::string scheme{};  ///< "http:"
  std::optional<Authority> authority{};
  std::string path{};
  std::string query{};     ///< "?a=1"
  std::string fragment{};  ///< "#top"

  bool operator==(const Uri&) const = default;
};

std::optional<Uri> parseUri(std::string_view text);

/// parseUri for a text that has to be one. Throws UserError.
Uri mkUri(std::string_view text);

/// What `reference` means on the page `base`, which must have a scheme.
Uri resolveUri(const Uri& reference, const Uri& base);

/// The URI written out, for the game and for scripts. A password in the user information becomes three dots.
std::string uriText(const Uri& uri);

/// Percent-encodes "[" and "]", which browsers send raw and which a path or query may not hold.
std::string encodeBrackets(std::string_view text);

}  // namespace wayhouse::text

template <>
struct fmt::formatter<wayhouse::text::Uri> {
  constexpr auto parse(format_parse_context& context) { return context.begin(); }
  format_context::iterator format(const wayhouse::text::Uri& uri, format_context& context) const;
};
