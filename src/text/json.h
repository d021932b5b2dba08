#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// JSON that loses nothing: members keep their order and their duplicates, numbers their digits, strings their bytes.
// A \u escape becomes its UTF-8 bytes.
namespace wayhouse::text {

/// The deepest nesting that is read or built.
inline constexpr int max_json_depth = 200;

struct JsonNumber {
  std::string literal;
};

struct JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<JsonMember>;

struct JsonValue {
  std::variant<std::nullptr_t, bool, JsonNumber, std::string, JsonArray, JsonObject> data;

  /// The content if it is of this kind, or else null.
  template <typename Kind>
  const Kind* as() const {
    return std::get_if<Kind>(&data);
  }
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// Reading

/// None unless the text is exactly one JSON value, with or without white space around it.
std::optional<JsonValue> parse_json(std::string_view text);

/// The same for a text that has to hold an object.
std::optional<JsonObject> parse_json_object(std::string_view text);

/// Checks all of the text, but down to `depth` keeps only the members that have one of these names. The object's own
/// members are at depth 1.
std::optional<JsonObject> parse_json_object(std::string_view text, std::span<const std::string_view> wanted_names,
                                            std::size_t depth = max_json_depth);

struct JsonMemberSource {
  std::string name;
  std::string_view source;  ///< From the name's opening quote to the end of the value.
};

/// The members of an object as they stand in its text, for passing them on untouched.
std::optional<std::vector<JsonMemberSource>> split_json_object(std::string_view text);

// Looking inside

/// The first member of that name, or null.
const JsonValue* find_member(std::string_view name, const JsonObject& object);

/// The first member of that name if it is of this kind, or else null.
template <typename Kind>
const Kind* find_member_as(std::string_view name, const JsonObject& object) {
  const auto* member = find_member(name, object);
  return member ? member->as<Kind>() : nullptr;
}

// Numbers

/// Rounds the exact value; a half goes to the even neighbour. Throws std::overflow_error.
std::int64_t to_integer(const JsonNumber& number);

/// The nearest double.
double to_double(const JsonNumber& number);

/// A whole number with all its digits, any other with the fewest that read back the same: 3, 2.25, 5.0e-2.
/// Throws UserError unless it is finite.
JsonNumber to_json_number(double number);

// Writing

/// Compact text, with only the escapes that JSON demands.
std::string write_json(const JsonValue& value);

}  // namespace wayhouse::text
