#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "text/uri.h"

// application/x-www-form-urlencoded, one escape per byte.
namespace wayhouse::text {

/// The form of a request: absent for a GET, present (even when empty) for a POST.
using PostParams = std::optional<base::TextPairs>;

/// For a POST body. Reserved characters other than "&", "=" and "+" stay as they are.
std::string encodeForm(const base::TextPairs& pairs);

/// For a query, without its "?": as encodeForm, and "#", "[" and "]" are escaped too.
std::string encodeQuery(const base::TextPairs& pairs);

/// Escapes every byte but ASCII letters, digits and those in `kept`; a blank becomes "+" unless it is kept.
std::string encodeFormText(std::string_view text, std::string_view kept);

/// Never fails: a "%" that starts no escape stands for itself.
base::TextPairs decodeForm(std::string_view text);

/// How many pairs decodeForm would give, without decoding them.
std::size_t countFormFields(std::string_view text);

/// Decodes one name or value.
std::string decodeFormText(std::string_view text);

/// The decoded query; absent when the URI has none.
std::optional<base::TextPairs> getUriParams(const Uri& uri);

}  // namespace wayhouse::text
