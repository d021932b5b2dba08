#include "base/notation_reader.h"

#include <algorithm>
#include <charconv>
#include <ranges>

#include <fmt/core.h>

#include "base/errors.h"
#include "base/notation.h"

namespace wayhouse::base {
namespace detail {
namespace {

constexpr int max_depth = 200;
constexpr std::uint32_t max_code_point = 0x10FFFF;

// Converting to decimal takes quadratic time, so only decimal numbers may be of any length.
constexpr std::size_t max_converted_digits = 1000;

std::string to_decimal(std::string_view digits, int radix) {
  if (radix == 10) return std::string(digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1)));
  std::string decimal = "0";
  for (const char digit : digits) {
    int carry = *digit_value(digit, radix);
    for (char& place : decimal | std::views::reverse) {
      carry += (place - '0') * radix;
      place = static_cast<char>('0' + carry % 10);
      carry /= 10;
    }
    if (carry > 0) decimal.insert(0, std::to_string(carry));
  }
  return decimal;
}

bool starts_with_fraction_or_exponent(std::string_view text) {
  if (text.starts_with('.')) return text.size() > 1 && is_digit(text[1]);
  if (!text.starts_with('e') && !text.starts_with('E')) return false;
  text.remove_prefix(1);
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && is_digit(text.front());
}

/// A code up to 255 is one byte; a higher one becomes its UTF-8 bytes.
void append_code(std::string& text, std::uint32_t code) {
  const int continuations = code < 0x100 ? 0 : code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
  constexpr std::array<std::uint32_t, 4> lead_bits{0x00, 0xC0, 0xE0, 0xF0};
  text += static_cast<char>(lead_bits[continuations] | code >> (6 * continuations));
  for (int i = continuations - 1; i >= 0; --i) text += static_cast<char>(0x80 | (code >> (6 * i) & 0x3F));
}

/// The character that a backslash and this one character stand for.
std::optional<char> simple_escape(char c) {
  if (c == '\\' || c == '"' || c == '\'') return c;
  const auto position = escape_letters.find(c);
  if (position == std::string_view::npos) return std::nullopt;
  return static_cast<char>('\a' + position);
}

}  // namespace

bool NotationReader::read_bare(std::string& text, int outside) {
  if (accept('"')) return read_quoted(text);
  std::vector<Character> characters;
  if (!read_bare(characters, outside)) return false;
  for (const auto& character : characters) text += character.bytes;
  return true;
}

bool NotationReader::read_bare(Character& character, int /*outside*/) {
  if (!accept('\'') || rest_.empty() || rest_.front() == '\'') return false;
  if (take("\\")) return read_escape(character.bytes) && !character.bytes.empty() && take("'");
  character.bytes = rest_.front();
  rest_.remove_prefix(1);
  return take("'");
}

bool NotationReader::read_bare(WholeNumber& number, int /*outside*/) {
  const bool negative = accept('-');
  skip_space();
  const int radix = take_radix_prefix();
  const auto digits = take_digits(radix);
  if (digits.empty()) return false;
  if (radix == 10 ? starts_with_fraction_or_exponent(rest_) : digits.size() > max_converted_digits) return false;
  const auto magnitude = to_decimal(digits, radix);
  number.decimal = negative && magnitude != "0" ? '-' + magnitude : magnitude;
  return true;
}

bool NotationReader::read_bare(std::int64_t& number, int outside) {
  WholeNumber whole;
  if (!read_bare(whole, outside)) return false;
  const auto& decimal = whole.decimal;
  return std::from_chars(decimal.data(), decimal.data() + decimal.size(), number).ec == std::errc();
}

bool NotationReader::read_bare(UtcTime& time, int /*outside*/) {
  skip_space();
  const auto found = take_utc_time(rest_);
  if (found) time = *found;
  return found.has_value();
}

bool NotationReader::read_bare(TextMap& map, int /*outside*/) {
  skip_space();
  TextPairs entries;
  if (!take("fromList") || !read(entries)) return false;
  for (auto& [key, value] : entries) map.insert_or_assign(std::move(key), std::move(value));
  return true;
}

bool NotationReader::read_quoted(std::string& text) {
  while (!rest_.empty()) {
    const char c = rest_.front();
    rest_.remove_prefix(1);
    if (c == '"') return true;
    if (c != '\\') {
      text += c;
    } else if (!read_escape(text)) {
      return false;
    }
  }
  return false;
}

bool NotationReader::read_escape(std::string& text) {
  if (rest_.empty()) return false;
  const auto yield = [&](char c, std::size_t length) {
    text += c;
    rest_.remove_prefix(length);
    return true;
  };
  const char first = rest_.front();
  if (const auto c = simple_escape(first)) return yield(*c, 1);
  if (take("&")) return true;
  if (is_space(first)) return accept('\\');
  if (is_digit(first)) return read_numeric_escape(text, 10);
  if (take("x") || take("X")) return read_numeric_escape(text, 16);
  if (take("o") || take("O")) return read_numeric_escape(text, 8);
  if (take("^"))
    return !rest_.empty() && rest_[0] >= '@' && rest_[0] <= '_' && yield(static_cast<char>(rest_[0] - '@'), 1);
  if (rest_.starts_with("DEL")) return yield('\x7F', 3);
  // In the order of their codes SOH comes before SO, so the longer name wins.
  for (std::size_t code = 0; code < control_names.size(); ++code) {
    if (rest_.starts_with(control_names[code])) return yield(static_cast<char>(code), control_names[code].size());
  }
  return false;
}

bool NotationReader::read_numeric_escape(std::string& text, int radix) {
  const auto digits = take_digits(radix);
  std::uint32_t code = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), code, radix).ec != std::errc()) return false;
  if (code > max_code_point) return false;
  append_code(text, code);
  return true;
}

std::string_view NotationReader::take_digits(int radix) {
  const std::string_view digits(rest_.begin(),
                                std::ranges::find_if(rest_, [&](char c) { return !digit_value(c, radix); }));
  rest_.remove_prefix(digits.size());
  return digits;
}

int NotationReader::take_radix_prefix() {
  if (rest_.size() < 3) return 10;
  const char first_digit = rest_[2];
  if (digit_value(first_digit, 16) && (take("0x") || take("0X"))) return 16;
  if (digit_value(first_digit, 8) && (take("0o") || take("0O"))) return 8;
  return 10;
}

void NotationReader::skip_space() {
  while (!rest_.empty() && is_space(rest_.front())) rest_.remove_prefix(1);
}

bool NotationReader::take(std::string_view prefix) {
  if (!rest_.starts_with(prefix)) return false;
  rest_.remove_prefix(prefix.size());
  return true;
}

bool NotationReader::accept(char token) {
  skip_space();
  return take({&token, 1});
}

bool NotationReader::descend() { return ++depth_ <= max_depth; }

bool NotationReader::close(char bracket) {
  if (!accept(bracket)) return false;
  --depth_;
  return true;
}

}  // namespace detail

std::int64_t read_e(std::string_view text) {
  if (const auto number = maybeRead<std::int64_t>(text)) return *number;
  throw UserError(fmt::format("read_e error: for type Maybe Integer: ({},Nothing)", show(text)));
}

std::optional<std::int64_t> read_leading_integer(std::string_view text) {
  std::int64_t number = 0;
  return detail::NotationReader(text).read(number) ? std::optional(number) : std::nullopt;
}

}  // namespace wayhouse::base
