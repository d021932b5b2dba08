#pragma once

#include <string>
#include <string_view>

namespace wayhouse::text {

/// Escapes "&", "<" and ">".
std::string escape_html(std::string_view text);

/// Escapes "<" and ">" only, for text that already holds entities.
std::string escape_tags(std::string_view text);

/// The page with a block of preformatted markup in front of its main table, or else at its top.
/// No byte of the page is lost or changed.
std::string insert_colored_message(std::string_view colour, std::string_view markup, std::string_view page);

/// The page with a plain-text message in red.
std::string add_colored_message(std::string_view message, std::string_view page);

}  // namespace wayhouse::text
