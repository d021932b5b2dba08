#include "text/secrets.h"

#include <algorithm>

#include "text/form.h"

namespace wayhouse::text {
namespace {

constexpr auto npos = std::string_view::npos;

bool namesPassword(std::string_view field_name) { return base::contains(base::to_lower(field_name), "password"); }

}  // namespace

std::string maskPasswords(std::string_view url) {
  auto delimiter = url.find('?');
  std::string masked(url.substr(0, delimiter));
  while (delimiter != npos) {
    const auto next = url.find_first_of("&#", delimiter + 1);
    const auto field = url.substr(delimiter, next - delimiter);
    const auto equals = field.find('=');
    if (equals != npos && namesPassword(decodeFormText(field.substr(0, equals)))) {
      masked.append(field.substr(0, equals + 1)).append(secret_mask);
    } else {
      masked.append(field);
    }
    delimiter = next;
  }
  return masked;
}

base::TextPairs maskPasswords(base::TextPairs form) {
  // A multipart body has been cut up as if it were URL-encoded, so its password may be anywhere.
  const bool multipart = !form.empty() && base::contains(base::to_lower(form.front().first), "content-disposition:");
  if (multipart &&
      std::ranges::any_of(form, [](const auto& piece) { return namesPassword(piece.first + piece.second); })) {
    return {{std::string(secret_mask), std::string(secret_mask)}};
  }
  for (auto& [name, value] : form) {
    if (namesPassword(name)) value = secret_mask;
  }
  return form;
}

std::string maskCookie(std::string_view cookie) {
  const auto equals = cookie.find('=');
  return std::string(cookie.substr(0, equals == npos ? 0 : equals + 1)).append(secret_mask);
}

base::TextPairs maskHeaders(base::TextPairs headers) {
  for (auto& [name, value] : headers) value = name == "Set-Cookie" ? maskCookie(value) : maskPasswords(value);
  return headers;
}

}  // namespace wayhouse::text
