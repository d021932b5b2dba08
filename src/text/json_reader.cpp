#include <algorithm>
#include <utility>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "base/strings.h"
#include "text/json.h"

namespace wayhouse::text {
namespace {

using rapidjson::SizeType;

/// Builds a value from the reader's events, leaving out the members that are not wanted.
class ValueBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueBuilder> {
 public:
  using Names = std::optional<std::span<const std::string_view>>;

  explicit ValueBuilder(Names wanted_names) : wanted_names_(wanted_names) {}

  JsonValue take_result() { return std::move(result_); }

  bool Null() { return !keeps_value() || add({nullptr}); }
  bool Bool(bool value) { return !keeps_value() || add({value}); }
  bool RawNumber(const char* text, SizeType length, bool) {
    return !keeps_value() || add({JsonNumber{{text, length}}});
  }
  bool String(const char* text, SizeType length, bool) { return !keeps_value() || add({std::string(text, length)}); }
  bool StartObject() { return open<JsonObject>(); }
  bool EndObject(SizeType) { return close(); }
  bool StartArray() { return open<JsonArray>(); }
  bool EndArray(SizeType) { return close(); }

  bool Key(const char* text, SizeType length, bool) {
    if (skipped_depth_ > 0) return true;
    const std::string_view name(text, length);
    member_unwanted_ = wanted_names_ && std::ranges::find(*wanted_names_, name) == wanted_names_->end();
    if (!member_unwanted_) std::get<JsonObject>(open_.back().data).push_back({std::string(name), {}});
    return true;
  }

 private:
  /// Asked once at the start of every value.
  bool keeps_value() { return skipped_depth_ == 0 && !std::exchange(member_unwanted_, false); }

  template <typename Container>
  bool open() {
    if (keeps_value()) {
      open_.emplace_back().data.emplace<Container>();
    } else {
      ++skipped_depth_;
    }
    return open_.size() + skipped_depth_ <= max_json_depth;
  }

  bool close() {
    if (skipped_depth_ > 0) {
      --skipped_depth_;
      return true;
    }
    auto finished = std::move(open_.back());
    open_.pop_back();
    return add(std::move(finished));
  }

  bool add(JsonValue&& value) {
    if (open_.empty()) {
      result_ = std::move(value);
    } else if (auto* array = std::get_if<JsonArray>(&open_.back().data)) {
      array->push_back(std::move(value));
    } else {
      std::get<JsonObject>(open_.back().data).back().value = std::move(value);
    }
    return true;
  }

  Names wanted_names_;
  std::vector<JsonValue> open_;
  std::size_t skipped_depth_ = 0;
  bool member_unwanted_ = false;
  JsonValue result_;
};

std::optional<JsonValue> parse(std::string_view text, ValueBuilder::Names wanted_names) {
  rapidjson::MemoryStream input(text.data(), text.size());
  ValueBuilder builder(wanted_names);
  constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
  if (rapidjson::Reader().Parse<flags>(input, builder).IsError()) return std::nullopt;
  if (input.Tell() != text.size()) return std::nullopt;  // The library takes a zero byte for the end.
  return builder.take_result();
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

std::optional<JsonValue> parse_json(std::string_view text) { return parse(text, std::nullopt); }

std::optional<JsonObject> parse_json_object(std::string_view text) { return only_object(parse_json(text)); }

std::optional<JsonObject> parse_json_object(std::string_view text, std::span<const std::string_view> wanted_names) {
  return only_object(parse(text, wanted_names));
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
