/*
 * Writes JSON values as text, looks up members and converts numbers. A number stays in its literal
 * form until a caller asks for an integer or a double. to_decimal brings a literal into one normal
 * form, from which to_integer rounds exactly, without passing through a double, and to_json_number
 * lays out its digits.
 */
#include "text/json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <fmt/core.h>

#include "base/errors.h"
#include "base/notation_reader.h"
#include "base/numbers.h"

namespace wayhouse::text {
namespace {

/// The number 0.digits × 10^exponent. The digits have no zeros at either end; zero has none at all.
struct Decimal {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
};

// Expects a valid JSON number. "-0.0500e3" starts with exponent 3, plus 1 for the one digit before
// the point; the two leading zeros take it down to 2, and the trailing zeros go. That leaves
// negative, "5" and 2: -0.5 × 10^2, or -50.
Decimal to_decimal(std::string_view literal) {
  Decimal number;
  number.negative = literal.starts_with('-');
  if (number.negative) literal.remove_prefix(1);
  const auto mantissa = literal.substr(0, literal.find_first_of("eE"));
  if (mantissa.size() < literal.size()) {
    constexpr long long beyond_any_text = 1LL << 40;
    const std::string exponent(literal.substr(mantissa.size() + 1));
    // strtoll stops at the ends of its range for a huge exponent, and the clamp then leaves room
    // to add or subtract the mantissa's length without overflow.
    number.exponent = std::clamp(std::strtoll(exponent.c_str(), nullptr, 10), -beyond_any_text, beyond_any_text);
  }
  number.exponent += std::ssize(mantissa.substr(0, mantissa.find('.')));
  for (const char c : mantissa) {
    if (c == '0' && number.digits.empty()) {
      --number.exponent;
    } else if (c != '.') {
      number.digits += c;
    }
  }
  // With no digits left the search gives npos, and npos + 1 is 0, so the erase is harmless for
  // zero.
  number.digits.erase(number.digits.find_last_not_of('0') + 1);
  return number;
}

class JsonWriter {
 public:
  std::string out;

  void write(const JsonValue& value) {
    // Picks the overload for the kind held. Arrays and objects come back here for each element, so
    // the recursion is as deep as the value.
    std::visit([this](const auto& content) { write(content); }, value.data);
  }

 private:
  void write(std::nullptr_t) { out += "null"; }
  void write(bool value) { out += value ? "true" : "false"; }
  void write(const JsonNumber& number) { out += number.literal; }
  void write(const JsonArray& array) { write_all('[', array, ']'); }
  void write(const JsonObject& object) { write_all('{', object, '}'); }

  void write(const JsonMember& member) {
    write(member.name);
    out += ':';
    write(member.value);
  }

  void write(const std::string& text) {
    constexpr std::string_view escaped = "\"\\\b\t\n\f\r";
    constexpr std::string_view escapes = "\"\\btnfr";
    out += '"';
    for (const char c : text) {
      if (const auto at = escaped.find(c); at != std::string_view::npos) {
        // The two strings run in parallel: the character at one position is written as a backslash
        // and the letter at the same position.
        out += {'\\', escapes[at]};
      } else if (static_cast<unsigned char>(c) < ' ') {
        out += fmt::format("\\u{:04x}", int{c});
      } else {
        out += c;
      }
    }
    out += '"';
  }

  template <typename Element>
  void write_all(char open, const std::vector<Element>& elements, char close) {
    out += open;
    const char* separator = "";
    for (const auto& element : elements) {
      // The exchange yields the empty text for the first element and a comma from then on.
      out += std::exchange(separator, ",");
      write(element);
    }
    out += close;
  }
};

}  // namespace

const JsonValue* find_member(std::string_view name, const JsonObject& object) {
  const auto found = std::ranges::find(object, name, &JsonMember::name);
  return found == object.end() ? nullptr : &found->value;
}

std::int64_t to_integer(const JsonNumber& number) {
  auto [negative, digits, exponent] = to_decimal(number.literal);
  // An exponent below 0 means less than 0.1, which rounds to 0. With exponent 0, as in 0.6, the
  // fraction still matters.
  if (digits.empty() || exponent < 0) return 0;
  constexpr std::int64_t max_digits = 19;
  // No 64-bit integer has 20 digits, so 20 are enough to make the read below fail, and 1e999999
  // does not fill memory with zeros.
  const auto whole_length = static_cast<std::size_t>(std::min(exponent, max_digits + 1));
  const auto fraction = digits.substr(std::min(whole_length, digits.size()));
  digits.resize(whole_length, '0');

  const auto whole = base::maybeRead<std::int64_t>((negative ? "-0" : "0") + digits);
  if (!whole) throw std::overflow_error("number out of range");
  // Comparing as text works because the fraction has no trailing zeros: "51" is above "5", "49"
  // below. So 2.5 gives 2, 3.5 gives 4 and 2.51 gives 3.
  const bool away_from_zero = fraction > "5" || (fraction == "5" && *whole % 2 != 0);
  // Rounding can itself step past the largest integer, hence the checked addition.
  return away_from_zero ? base::checked_add(*whole, negative ? -1 : 1) : *whole;
}

double to_double(const JsonNumber& number) { return std::strtod(number.literal.c_str(), nullptr); }

JsonNumber to_json_number(double number) {
  if (!std::isfinite(number)) throw base::UserError("JSON has no form for a number that is not finite");
  // This also catches negative zero, which loses its sign.
  if (number == 0) return {"0"};
  if (number == std::floor(number)) return {fmt::format("{:.0f}", number)};

  const auto [negative, digits, exponent] = to_decimal(fmt::format("{}", number));
  const auto* sign = negative ? "-" : "";
  if (exponent >= 0 && exponent <= 7) {
    // Whole numbers have returned already, so there is always a digit after the point: 2.25 is
    // "225" with exponent 1 and splits into "2" and "25".
    return {fmt::format("{}{}.{}", sign, exponent == 0 ? "0" : digits.substr(0, exponent), digits.substr(exponent))};
  }
  // The point moves behind the first digit, which lowers the exponent by one: 0.05 is "5" with
  // exponent -1 and gives "5.0e-2".
  return {fmt::format("{}{}.{}e{}", sign, digits[0], digits.size() == 1 ? "0" : digits.substr(1), exponent - 1)};
}

std::string write_json(const JsonValue& value) {
  JsonWriter writer;
  writer.write(value);
  return std::move(writer.out);
}

}  // namespace wayhouse::text
