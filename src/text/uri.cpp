#include "text/uri.h"

#include <algorithm>

#include <uriparser/Uri.h>

#include "base/errors.h"
#include "base/notation.h"
#include "base/strings.h"
#include "text/secrets.h"

namespace wayhouse::text {
namespace {

constexpr auto npos = std::string_view::npos;

/// uriparser's form of a URI. It points into the text that it was parsed from.
class LibraryUri {
 public:
  explicit LibraryUri(std::string_view text) {
    if (text.empty()) text = "";  // The library refuses a null pointer.
    valid_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), nullptr) == URI_SUCCESS;
  }
  LibraryUri(const LibraryUri& reference, const LibraryUri& base)
      : valid_(reference.valid_ && base.valid_ && uriAddBaseUriA(&uri_, &reference.uri_, &base.uri_) == URI_SUCCESS) {}
  LibraryUri(const LibraryUri&) = delete;
  ~LibraryUri() {
    if (valid_) uriFreeUriMembersA(&uri_);
  }

  bool valid() const { return valid_; }

  std::string text() const {
    int length = 0;
    uriToStringCharsRequiredA(&uri_, &length);
    std::string result(length, '\0');
    uriToStringA(result.data(), &uri_, length + 1, nullptr);
    return result;
  }

 private:
  UriUriA uri_{};
  bool valid_;
};

/// Removes and returns what stands before `position`.
std::string take(std::string_view& text, std::size_t position) {
  std::string taken(text.substr(0, position));
  text.remove_prefix(taken.size());
  return taken;
}

Authority splitAuthority(std::string_view text) {
  Authority authority;
  if (const auto at = text.find('@'); at != npos) authority.userInfo = take(text, at + 1);
  authority.host = take(text, text.starts_with('[') ? text.find(']') + 1 : text.find(':'));
  authority.port = text;
  return authority;
}

/// Cuts a valid reference at its delimiters. The library's own parts do not give back the text as it was written.
Uri splitUri(std::string_view text) {
  Uri uri;
  if (const auto end = text.find_first_of(":/?#"); end != npos && text[end] == ':') uri.scheme = take(text, end + 1);
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    uri.authority = splitAuthority(take(text, text.find_first_of("/?#")));
  }
  uri.path = take(text, text.find_first_of("?#"));
  uri.query = take(text, text.find('#'));
  uri.fragment = text;
  return uri;
}

std::string withoutPassword(const std::string& user_info) {
  const auto colon = user_info.find(':');
  return colon != npos && colon + 2 < user_info.size() ? user_info.substr(0, colon) + ":...@" : user_info;
}

}  // namespace

std::optional<Uri> parseUri(std::string_view text) {
  if (!LibraryUri(text).valid()) return std::nullopt;
  return splitUri(text);
}

Uri mkUri(std::string_view text) {
  if (auto uri = parseUri(text)) return *std::move(uri);
  throw base::UserError("not a valid URL: " + base::show(maskPasswords(text)));
}

Uri resolveUri(const Uri& reference, const Uri& base) {
  // Nearly every request is a path from the root with no dot segments to remove.
  if (reference.scheme.empty() && !reference.authority && reference.path.starts_with('/') &&
      !base::contains(reference.path, "/.")) {
    return {base.scheme, base.authority, reference.path, reference.query, reference.fragment};
  }
  const auto reference_text = uriText(reference);
  const auto base_text = uriText(base);
  const LibraryUri resolved{LibraryUri(reference_text), LibraryUri(base_text)};
  if (!resolved.valid()) throw base::UserError(fmt::format("cannot resolve {} against {}", reference, base));
  return splitUri(resolved.text());
}

std::string uriText(const Uri& uri) {
  std::string text = uri.scheme;
  if (uri.authority) {
    text.append("//").append(withoutPassword(uri.authority->userInfo));
    text.append(uri.authority->host).append(uri.authority->port);
  } else if (uri.path.starts_with("//")) {
    text += "/.";  // Or the path would read back as a host.
  }
  return text.append(uri.path).append(uri.query).append(uri.fragment);
}

std::string encodeBrackets(std::string_view text) {
  return base::replace_all(base::replace_all(text, "[", "%5B"), "]", "%5D");
}

}  // namespace wayhouse::text

fmt::format_context::iterator fmt::formatter<wayhouse::text::Uri>::format(const wayhouse::text::Uri& uri,
                                                                          format_context& context) const {
  const auto masked = wayhouse::text::maskPasswords(uriText(uri));
  return std::copy(masked.begin(), masked.end(), context.out());
}
