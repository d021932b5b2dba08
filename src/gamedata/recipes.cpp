/*
 * Turns rows of product, method and ingredients into cocktail and still recipes and passes over
 * rows with other methods.
 */
#include <optional>
#include <span>

#include "gamedata/lines.h"
#include "gamedata/parsers.h"

namespace wayhouse::gamedata {
namespace {

std::optional<Recipe> parse_recipe_line(const Fields& fields) {
  if (fields.size() < 2) return std::nullopt;
  const std::string product(fields[0]);
  const auto method = fields[1];
  const auto ingredients = std::span(fields).subspan(2);

  if (method == "ACOCK" || method == "SCOCK" || method == "MIX") {
    std::vector<std::pair<std::size_t, std::string_view>> numbered;
    // The size is read before the pair goes in, so gin and lime become 1 gin and 2 lime.
    for (const auto ingredient : ingredients) numbered.emplace_back(numbered.size() + 1, ingredient);
    return Recipe{product, {{"type", "cocktailcrafting"}, {"ingredients", base::show(numbered)}}};
  }
  // A still recipe has exactly one ingredient; a row with none or several is not recognised.
  if ((method == "MSTILL" || method == "BSTILL") && ingredients.size() == 1) {
    return Recipe{product, {{"type", "still"}, {"ingredient", base::show(ingredients.front())}}};
  }
  return std::nullopt;
}

}  // namespace

std::vector<Recipe> parse_recipes(std::string_view concoctions) {
  return parse_each(tab_separated_rows(concoctions), parse_recipe_line);
}

}  // namespace wayhouse::gamedata
