#include <algorithm>
#include <utility>

#include <rapidjson/reader.h>

#include "base/strings.h"
#include "text/json.h"

namespace wayhouse::text {
namespace {

using rapidjson::SizeType;

/// Builds a value from the reader's events, leaving out the members that are not wanted. It is what bounds the depth.
class ValueBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueBuilder> {
 public:
  struct Filter {
    std::span<const std::string_view> wanted_names{};
    std::size_t depth = 0;  ///< Below it, all members are wanted.
  };

  ValueBuilder(JsonValue& result, Filter filter) : filter_(filter), next_(&result) {}

  bool Null() { return add<std::nullptr_t>(); }
  bool Bool(bool value) { return add<bool>(value); }
  bool RawNumber(const char* text, SizeType length, bool) { return add<JsonNumber>(JsonNumber{{text, length}}); }
  bool String(const char* text, SizeType length, bool) { return add<std::string>(text, length); }
  bool StartObject() { return open<JsonObject>(); }
  bool EndObject(SizeType) { return close(); }
  bool StartArray() { return open<JsonArray>(); }
  bool EndArray(SizeType) { return close(); }

  bool Key(const char* text, SizeType length, bool) {
    const std::string_view name(text, length);
    if (open_.back() == nullptr) return true;
    if (open_.size() <= filter_.depth && std::ranges::count(filter_.wanted_names, name) == 0) return true;
    auto& member = append(std::get<JsonObject>(open_.back()->data));
    member.name = name;
    next_ = &member.value;
    return true;
  }

 private:
  // An inventory has a thousand members, and moving them at every doubling costs more than reading them.
  template <typename Element>
  static Element& append(std::vector<Element>& elements) {
    if (elements.size() == elements.capacity() && elements.size() >= 16) elements.reserve(8 * elements.size());
    return elements.emplace_back();
  }

  /// Where the value that is starting goes; null if it is not wanted.
  JsonValue* take_place() {
    auto* array = open_.empty() || open_.back() == nullptr ? nullptr : std::get_if<JsonArray>(&open_.back()->data);
    return array ? &append(*array) : std::exchange(next_, nullptr);
  }

  template <typename Kind>
  bool add(auto&&... arguments) {
    if (auto* place = take_place()) place->data.emplace<Kind>(std::forward<decltype(arguments)>(arguments)...);
    return true;
  }

  template <typename Container>
  bool open() {
    if (auto* place = open_.emplace_back(take_place())) place->data.emplace<Container>();
    return open_.size() <= max_json_depth;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Filter filter_;
  std::vector<JsonValue*> open_;  ///< Null for a container that is not wanted.
  JsonValue* next_;
};

/// JSON allows the first half of a surrogate pair on its own, as a text cut through an emoji has it, but the library
/// does not. Such an escape becomes that of the replacement character.
void replace_lone_surrogates(std::string& text) {
  const auto starts_half = [&](std::size_t at, std::string_view second_digits) {
    return at + 6 <= text.size() && text[at] == '\\' && text[at + 1] == 'u' && (text[at + 2] | ' ') == 'd' &&
           second_digits.find(text[at + 3]) != std::string_view::npos && base::digit_value(text[at + 4], 16) &&
           base::digit_value(text[at + 5], 16);
  };
  for (auto at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 2)) {
    if (starts_half(at, "89abAB") && !starts_half(at + 6, "cdefCDEF")) text.replace(at + 2, 4, "fffd");
  }
}

std::optional<JsonValue> parse(std::string_view text, ValueBuilder::Filter filter) {
  std::string scratch(text);
  replace_lone_surrogates(scratch);
  rapidjson::InsituStringStream input(scratch.data());
  JsonValue result;
  ValueBuilder builder(result, filter);
  constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag;
  if (rapidjson::Reader().Parse<flags>(input, builder).IsError()) return std::nullopt;
  if (input.Tell() != text.size()) return std::nullopt;  // The library takes a zero byte for the end.
  return result;
}

std::optional<JsonObject> only_object(std::optional<JsonValue> value) {
  if (!value || !value->as<JsonObject>()) return std::nullopt;
  return std::get<JsonObject>(std::move(value->data));
}

/// The length of the member at the start of what is known to be the rest of a valid object.
std::size_t member_length(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0;; ++i) {
    const char c = text[i];
    if (c == '\\') ++i;
    if (c == '"') in_string = !in_string;
    if (in_string) continue;
    if (depth == 0 && (c == ',' || c == '}')) return i;
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
  }
}

}  // namespace

std::optional<JsonValue> parse_json(std::string_view text) { return parse(text, {}); }

std::optional<JsonObject> parse_json_object(std::string_view text) { return only_object(parse_json(text)); }

std::optional<JsonObject> parse_json_object(std::string_view text, std::span<const std::string_view> wanted_names,
                                            std::size_t depth) {
  return only_object(parse(text, {wanted_names, depth}));
}

std::optional<std::vector<JsonMemberSource>> split_json_object(std::string_view text) {
  auto object = parse_json_object(text);
  if (!object) return std::nullopt;
  std::vector<JsonMemberSource> members;
  for (auto& member : *object) {
    text.remove_prefix(text.find('"'));
    const auto source = text.substr(0, member_length(text));
    members.push_back({std::move(member.name), base::trim(source)});
    text.remove_prefix(source.size());
  }
  return members;
}

}  // namespace wayhouse::text
