/*
 * Reads typed members out of parsed JSON objects, in an optional and a throwing form. The
 * functions for numbers all end in read_count, so a number and a text holding one are treated
 * alike throughout; those for texts and objects accept just the one JSON kind.
 */
#include "text/game_status.h"

#include <fmt/core.h>

#include "base/errors.h"
#include "base/notation_reader.h"

namespace wayhouse::text {

std::optional<std::int64_t> read_count(const JsonValue& value) {
  if (const auto* number = value.as<JsonNumber>()) return to_integer(*number);
  if (const auto* text = value.as<std::string>()) return base::read_e(*text);
  return std::nullopt;
}

std::optional<std::int64_t> get_number_field(std::string_view name, const JsonObject& object) {
  const auto* member = find_member(name, object);
  if (member == nullptr) return std::nullopt;
  // Null has to be caught here, because read_count gives none for it and required_number would
  // then throw.
  return member->as<std::nullptr_t>() ? 0 : read_count(*member);
}

std::int64_t required_number(std::string_view name, const JsonObject& object) {
  if (const auto value = get_number_field(name, object)) return *value;
  throw base::InternalError(fmt::format("Error parsing API number {}", name));
}

// The result refers into the object, so it is valid only while that object lives unchanged. If a
// name occurs twice, the first member decides, even when only the second is a string.
const std::string& required_text(std::string_view name, const JsonObject& object) {
  if (const auto* value = find_member_as<std::string>(name, object)) return *value;
  throw base::InternalError(fmt::format("Error parsing API text {}", name));
}

const JsonObject& required_object(std::string_view name, const JsonObject& object) {
  if (const auto* value = find_member_as<JsonObject>(name, object)) return *value;
  throw base::InternalError(fmt::format("Error parsing API object {}", name));
}

}  // namespace wayhouse::text
