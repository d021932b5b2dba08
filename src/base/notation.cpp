#include "base/notation.h"

namespace wayhouse::base::detail {
namespace {

constexpr unsigned char shift_out = 14;
constexpr unsigned char del = 127;

std::string escape_of(unsigned char code) {
  if (code == '"' || code == '\\') return {static_cast<char>(code)};
  if (code >= '\a' && code <= '\r') return {escape_letters[code - '\a']};
  if (code < ' ') return std::string(control_names[code]);
  if (code == del) return "DEL";
  return std::to_string(code);
}

/// Whether a reader would take `next` for a part of the escape of `code`.
bool escape_runs_into(unsigned char code, char next) {
  return (code > del && is_digit(next)) || (code == shift_out && next == 'H');
}

}  // namespace

void NotationPrinter::print(std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto code = static_cast<unsigned char>(text[i]);
    if (code >= ' ' && code < del && code != '"' && code != '\\') {
      out += text[i];
      continue;
    }
    out += '\\';
    out += escape_of(code);
    if (i + 1 < text.size() && escape_runs_into(code, text[i + 1])) out += "\\&";
  }
  out += '"';
}

void NotationPrinter::print(const TextMap& map) {
  out += "fromList ";
  print_list(map);
}

void NotationPrinter::print_just(std::string_view printed_value) {
  const bool needs_parentheses =
      printed_value.starts_with('-') || printed_value.starts_with("Just ") || printed_value.starts_with("fromList ");
  out += needs_parentheses ? "Just (" : "Just ";
  out += printed_value;
  if (needs_parentheses) out += ')';
}

}  // namespace wayhouse::base::detail
