#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/numbers.h"
#include "base/strings.h"

// Reads the printed notation of notation.h back, in one pass, for the shape that the caller asks for: std::string,
// std::int64_t, WholeNumber, UtcTime, TextMap, or any vector or pair of those.
//
// Beyond what the printer writes it takes white space before any token, parentheses around any value, hexadecimal
// and octal numbers, further string escapes, and a string as a list of 'c' characters. An escape above 255 gives its
// UTF-8 bytes. Input nested deeper than 200 levels does not read, nor does a std::int64_t that is out of range.
namespace wayhouse::base {

namespace detail {

class NotationReader {
 public:
  explicit NotationReader(std::string_view text) : rest_(text) {}

  std::string_view rest() const { return rest_; }

  /// Reads a value with all the parentheses around it.
  template <typename T>
  bool read(T& value) {
    const int outside = depth_;
    while (accept('(')) {
      if (!descend()) return false;
    }
    if (!read_bare(value, outside)) return false;
    while (depth_ > outside) {
      if (!close(')')) return false;
    }
    return true;
  }

 private:
  /// One element of a string that is written as a list.
  struct Character {
    std::string bytes;
  };

  // Each reads a value whose opening parentheses, those above the depth `outside`, are already taken.
  bool read_bare(std::string& text, int outside);
  bool read_bare(Character& character, int outside);
  bool read_bare(WholeNumber& number, int outside);
  bool read_bare(std::int64_t& number, int outside);
  bool read_bare(UtcTime& time, int outside);
  bool read_bare(TextMap& map, int outside);

  template <typename T>
  bool read_bare(std::vector<T>& list, int /*outside*/) {
    if (!accept('[') || !descend()) return false;
    if (close(']')) return true;
    do {
      if (!read(list.emplace_back())) return false;
    } while (accept(','));
    return close(']');
  }

  // In `((("a"),1))` it shows only at the comma which parenthesis was the pair's own: the innermost still open.
  template <typename First, typename Second>
  bool read_bare(std::pair<First, Second>& pair, int outside) {
    const int inside = outside + 1;
    if (depth_ < inside || !read_bare(pair.first, inside)) return false;
    while (depth_ > inside && close(')')) {
    }
    return accept(',') && read(pair.second) && close(')');
  }

  bool read_quoted(std::string& text);
  bool read_escape(std::string& text);
  bool read_numeric_escape(std::string& text, int radix);
  std::string_view take_digits(int radix);
  int take_radix_prefix();

  void skip_space();
  bool take(std::string_view prefix);
  bool accept(char token);
  bool descend();
  bool close(char bracket);

  std::string_view rest_;
  int depth_ = 0;
};

}  // namespace detail

/// The value that `text` holds, if it holds exactly one of this shape and after it at most one line feed.
template <typename T>
std::optional<T> maybeRead(std::string_view text) {
  detail::NotationReader reader(text);
  T value{};
  if (!reader.read(value) || !(reader.rest().empty() || reader.rest() == "\n")) return std::nullopt;
  return value;
}

/// maybeRead for a whole number that has to be there. Throws UserError.
std::int64_t read_e(std::string_view text);

/// The whole number at the start of `text`, whatever follows it.
std::optional<std::int64_t> read_leading_integer(std::string_view text);

}  // namespace wayhouse::base
