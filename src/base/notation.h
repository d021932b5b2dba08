#pragma once

#include <array>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/numbers.h"
#include "base/strings.h"

// The printed notation, in which values are stored, logged and quoted. It is plain ASCII whatever it holds:
//
//   "caf\233\n"   -5   [1,2]   ("a",1)   Nothing   Just "a"   fromList [("k","v")]   2011-07-14 18:21:03.5 UTC
//
// This is the printer; notation_reader.h has the reader. Years of stored files depend on every character.
namespace wayhouse::base {

/// A member of a list or tuple that is printed as it stands, without quotes.
struct Verbatim {
  std::string text;
};

/// The letters that follow a backslash for the codes '\a' to '\r', here as in C and Lua.
inline constexpr std::string_view escape_letters = "abtnvfr";

namespace detail {

/// The escape names of the codes 0 to 32.
inline constexpr std::array<std::string_view, 33> control_names{
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT",  "LF",  "VT", "FF", "CR", "SO", "SI", "DLE",
    "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US", "SP"};

struct NotationPrinter {
  std::string out;

  void print(std::string_view text);
  void print(const TextMap& map);
  void print(std::integral auto number) { out += std::to_string(number); }
  void print(const WholeNumber& number) { out += number.decimal; }
  void print(const Verbatim& verbatim) { out += verbatim.text; }
  void print(UtcTime time) { out += format_utc_time(time); }

  template <typename T>
  void print(const std::vector<T>& list) {
    print_list(list);
  }

  template <typename First, typename Second>
  void print(const std::pair<First, Second>& pair) {
    print_tuple(pair.first, pair.second);
  }

  template <typename... Members>
  void print(const std::tuple<Members...>& tuple) {
    std::apply([this](const auto&... members) { this->print_tuple(members...); }, tuple);
  }

  template <typename T>
  void print(const std::optional<T>& value) {
    if (!value) {
      out += "Nothing";
      return;
    }
    NotationPrinter inner;
    inner.print(*value);
    print_just(inner.out);
  }

  void print_just(std::string_view printed_value);

  void print_list(const auto& elements) {
    out += '[';
    const char* separator = "";
    for (const auto& element : elements) {
      out += std::exchange(separator, ",");
      print(element);
    }
    out += ']';
  }

  void print_tuple(const auto& first, const auto&... others) {
    out += '(';
    print(first);
    ((out += ',', print(others)), ...);
    out += ')';
  }
};

}  // namespace detail

/// The printed form of a text, whole number, time, TextMap, or any vector, pair, tuple or optional of those.
template <typename T>
std::string show(const T& value) {
  detail::NotationPrinter printer;
  printer.print(value);
  return std::move(printer.out);
}

}  // namespace wayhouse::base
