#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Every text in this program is a string of bytes, one character per byte. Nothing here depends on the locale.
namespace wayhouse::base {

/// A large text, such as a page, that several threads read without copying it.
using SharedText = std::shared_ptr<const std::string>;

/// (name, value) pairs in a given order; a name may repeat.
using TextPairs = std::vector<std::pair<std::string, std::string>>;

using TextMap = std::map<std::string, std::string>;

/// The value of the first pair with exactly this name.
std::optional<std::string> lookup(const TextPairs& pairs, std::string_view name);

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_alphanumeric(char c) { return is_digit(c) || is_letter(c); }

/// White space as Latin-1 has it: codes 9 to 13, the blank and the no-break space.
constexpr bool is_space(char c) { return (c >= '\t' && c <= '\r') || c == ' ' || c == '\xA0'; }

/// The value of a digit in a radix of up to 16, in either letter case.
std::optional<int> digit_value(char c, int radix);

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

/// Lower-cases the ASCII letters only.
std::string to_lower(std::string_view text);

std::string_view trim(std::string_view text);

/// The pieces between separators. A separator at the very end starts no further piece; the empty text has none.
std::vector<std::string_view> split(std::string_view text, char separator);

/// The runs of characters between white space.
std::vector<std::string_view> words(std::string_view text);

std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace wayhouse::base
