#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/json.h"

// How the game writes the facts of a character's status: counts as JSON numbers, or as texts that hold one, and a field
// of the status as null for 0. The proxy reads them from the game's answers, and the reports from the logs that keep
// those answers.
namespace wayhouse::text {

/// A count: a JSON number, or a text that holds one. None for a value of any other kind, null included. Throws for a
/// text that is no whole number, and for a number out of range.
std::optional<std::int64_t> read_count(const JsonValue& value);

/// The count of a member: 0 for null. None when it is missing, else as read_count.
std::optional<std::int64_t> get_number_field(std::string_view name, const JsonObject& object);

/// The same, but throws InternalError "Error parsing API number <name>" where that gives none.
std::int64_t required_number(std::string_view name, const JsonObject& object);

/// Throws InternalError "Error parsing API text <name>" unless the member is a JSON string.
const std::string& required_text(std::string_view name, const JsonObject& object);

/// Throws InternalError "Error parsing API object <name>" unless the member is a JSON object.
const JsonObject& required_object(std::string_view name, const JsonObject& object);

}  // namespace wayhouse::text
