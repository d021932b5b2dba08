#pragma once

#include <string>

// Made-up game data of realistic size and texture.
namespace wayhouse::bench {

/// 30 KB of markup. Depending on `number` it is a fight, a results box or a page with only a title.
std::string sample_page(int number);

/// A 12 KB status, most of it inventory.
std::string sample_status(int turns_played);

/// A log in which every page load spends a turn, so that a report has to read every page.
void write_sample_log(const std::string& path, int page_loads);

}  // namespace wayhouse::bench
