/*
 * Encodes and decodes name-value pairs for request bodies and queries. Both encoders share
 * encodePairs and differ only in the characters they keep, while decodeForm cuts the text into
 * pairs first and decodes afterwards, so an escaped "&" or "=" stays inside its name or value.
 */
#include "text/form.h"

#include <algorithm>

namespace wayhouse::text {
namespace {

std::string encodePairs(const base::TextPairs& pairs, std::string_view kept) {
  std::string encoded;
  for (const auto& [name, value] : pairs) {
    // Even a pair of two empty texts adds "=", so the text is empty only before the first pair.
    if (!encoded.empty()) encoded += '&';
    encoded.append(encodeFormText(name, kept)).append("=").append(encodeFormText(value, kept));
  }
  return encoded;
}

// Gives the byte of an escape at the very start: "%41" is 4 * 16 + 1 = 65, "A". A cut-off "%4" or
// a "%zz" gives none.
std::optional<char> leadingEscape(std::string_view text) {
  if (text.size() < 3 || text[0] != '%') return std::nullopt;
  const auto high = base::digit_value(text[1], 16);
  const auto low = base::digit_value(text[2], 16);
  if (!high || !low) return std::nullopt;
  return static_cast<char>(*high * 16 + *low);
}

}  // namespace

std::string encodeForm(const base::TextPairs& pairs) { return encodePairs(pairs, "-_.~:/?@!$'()*,;#[]"); }

std::string encodeQuery(const base::TextPairs& pairs) { return encodePairs(pairs, "-_.~:/?@!$'()*,;"); }

std::string encodeFormText(std::string_view text, std::string_view kept) {
  std::string encoded;
  for (const char c : text) {
    if (base::is_alphanumeric(c) || kept.find(c) != std::string_view::npos) {
      encoded += c;
    } else if (c == ' ') {
      encoded += '+';
    } else {
      // Without the cast, a byte from 0x80 up could be formatted as a negative number.
      encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return encoded;
}

base::TextPairs decodeForm(std::string_view text) {
  base::TextPairs pairs;
  for (const auto piece : base::split(text, '&')) {
    const auto equals = piece.find('=');
    // Only the first "=" separates, so "a=b=c" gives "a" and "b=c". A piece without one is a name
    // with an empty value.
    const auto value = equals == std::string_view::npos ? "" : piece.substr(equals + 1);
    pairs.emplace_back(decodeFormText(piece.substr(0, equals)), decodeFormText(value));
  }
  return pairs;
}

std::size_t countFormFields(std::string_view text) {
  if (text.empty()) return 0;
  // Both "a=1&b=2" and "a=1&b=2&" count as 2, since a final "&" starts no further pair. This has
  // to keep step with the split in decodeForm.
  return std::ranges::count(text, '&') + (text.ends_with('&') ? 0 : 1);
}

std::string decodeFormText(std::string_view text) {
  std::string decoded;
  while (!text.empty()) {
    const auto escaped = leadingEscape(text);
    // A decoded byte is not looked at again: "%2B" gives "+", not a blank, and "%2541" gives
    // "%41".
    decoded += escaped.value_or(text.front() == '+' ? ' ' : text.front());
    text.remove_prefix(escaped ? 3 : 1);
  }
  return decoded;
}

std::optional<base::TextPairs> getUriParams(const Uri& uri) {
  if (uri.query.empty()) return std::nullopt;
  return decodeForm(std::string_view(uri.query).substr(1));
}

}  // namespace wayhouse::text
