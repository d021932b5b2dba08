/*
 * Checks that values survive being shown and read back, first with the input as a string, then
 * with the input read as each of several types.
 */
#include "base/notation.h"

#include "base/notation_reader.h"
#include "fuzz.h"
#include "gamedata/cache_files.h"

namespace wayhouse::fuzz {
namespace {

template <typename... Shapes>
void what_reads_prints_and_reads_back(std::string_view input) {
  const auto round_trip = []<typename Shape>(const std::optional<Shape>& value) {
    // Input that doesn't fit the type gives no value, which is fine.
    check(!value || base::maybeRead<Shape>(base::show(*value)) == value);
  };
  (round_trip(base::maybeRead<Shapes>(input)), ...);
}

}  // namespace

void feed(std::string_view input) {
  check(base::maybeRead<std::string>(base::show(input)) == input);
  what_reads_prints_and_reads_back<std::int64_t, base::WholeNumber, std::string, base::TextMap,
                                   std::vector<gamedata::Record>, std::vector<gamedata::PulverizeGroup>>(input);
  // Nothing is compared here; reading must merely not crash.
  base::maybeRead<std::pair<std::string, base::UtcTime>>(input);
}

}  // namespace wayhouse::fuzz
