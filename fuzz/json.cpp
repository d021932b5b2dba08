/*
 * Checks the JSON functions against one another on arbitrary input: parsing, writing, splitting an
 * object into members, and the way through Lua tables and back.
 */
#include "text/json.h"

#include <array>

#include "fuzz.h"
#include "scripting/tables.h"

void wayhouse::fuzz::feed(std::string_view input) {
  const auto value = text::parse_json(input);
  const auto* object = value ? value->as<text::JsonObject>() : nullptr;
  check(text::parse_json_object(input, std::array{std::string_view("a")}).has_value() == (object != nullptr));
  if (!value) return;
  const auto written = write_json(*value);
  // Compares written text, not values: writing what was just written must change nothing.
  check(write_json(text::parse_json(written).value()) == written);
  if (const auto* number = value->as<text::JsonNumber>()) to_integer(*number);
  if (object == nullptr) return;

  std::string rejoined;
  const auto members = text::split_json_object(input).value();
  // The members' sources, joined by commas in their order, must again make the same object.
  for (const auto& member : members) rejoined.append(rejoined.empty() ? "" : ",").append(member.source);
  check(write_json(text::parse_json('{' + rejoined + '}').value()) == written);

  const lua::OwnedState state;
  state.get().protect([&] {
    scripting::push_jsvalue(state.get(), *value);
    check(text::parse_json(text::write_json({scripting::lua_table_to_jsobject(state.get())})).has_value());
  });
}
