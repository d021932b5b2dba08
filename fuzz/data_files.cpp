/*
 * Turns arbitrary text into game data with one of six parsers and checks that the result is the
 * same after being shown and read back.
 */
#include "fuzz.h"
#include "gamedata/parsers.h"

namespace wayhouse::fuzz {
namespace {

template <typename Entries>
void can_be_cached(const Entries& entries) {
  check(base::maybeRead<Entries>(base::show(entries)) == entries);
}

}  // namespace

void feed(std::string_view input) {
  using namespace gamedata;
  if (input.empty()) return;
  const std::string text(input.substr(1));
  // The first byte only picks the parser. Where char is signed the remainder can be negative,
  // which leads to the default case.
  switch (input.front() % 6) {
    case 0: return can_be_cached(build_item_records({text, text, text, text}));
    case 1: return can_be_cached(parse_recipes(text));
    case 2: return can_be_cached(parse_semirares(text));
    case 3: return can_be_cached(parse_choice_spoilers(text));
    case 4: return can_be_cached(parse_pulverize_groups(text));
    default: return can_be_cached(parse_monster_list(text));
  }
}

}  // namespace wayhouse::fuzz
