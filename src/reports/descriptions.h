#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "reports/pageload.h"

namespace wayhouse::reports {

/// The monster that the page fights, or else the heading of its results box, or else its title. One that stands on the
/// page more than once does not count.
std::optional<std::string> page_description(std::string_view page);

/// What the page loads of one turn were spent on. It walks back from the newest, over the pages of one fight or choice,
/// to the first that has a description. Failing that it names the pages that it reached, between "???" marks.
std::string describe_turn(storage::Database& log, std::span<const LogPageload> pageloads);

}  // namespace wayhouse::reports
