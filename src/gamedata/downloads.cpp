/*
 * Fetches the source texts and the latest version number over HTTP. A data file is asked of its
 * own host first and of the mirror second, both through one helper that turns an unsuccessful
 * status into an exception. The version query does without that helper and judges the body alone.
 */
#include "gamedata/downloads.h"

#include <algorithm>

#include "base/console.h"
#include "base/version.h"
#include "http/redirects.h"

namespace wayhouse::gamedata {
namespace {

constexpr std::size_t max_version_length = 100;

std::string download(const std::string& url, const http::Options& options) {
  auto response = http::fetchUrlText(base::wayhouseUserAgent, url, options);
  http::requireSuccess(response.status, fmt::format("{} answered", text::mkUri(url)));
  return std::move(response.body);
}

}  // namespace

std::string load_data_file(const http::Host& source, std::string_view path, const http::Options& options) {
  try {
    return download(source.url(path), options);
  } catch (const std::exception& error) {
    base::console_line("load_data_file exception: {}", error.what());
  }
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  const auto file_name = path.substr(path.rfind('/') + 1);
  return download(http::maker_host.url(fmt::format("/wayhouse/files/data-mirror/{}", file_name)), options);
}

std::string load_data_file_by_name(std::string_view file_name, const http::Options& options) {
  return load_data_file(http::client_repo_host, fmt::format("/viewvc/cardonel/src/data/{}", file_name), options);
}

std::string get_current_version() { return std::string(base::wayhouseVersion); }

std::string get_latest_version(const http::Options& options) {
  auto version =
      http::fetchUrlText(base::wayhouseUserAgent, http::maker_host.url("/wayhouse/latest-version"), options).body;
  // Whitespace is not an allowed character below, so a trailing line break has to go first.
  std::erase_if(version, base::is_space);
  const auto allowed = [](char c) { return base::is_alphanumeric(c) || c == '.' || c == '-'; };
  // The status is not looked at; an HTML error page is turned away because '<' is not allowed.
  return !version.empty() && version.size() <= max_version_length && std::ranges::all_of(version, allowed) ? version
                                                                                                           : "?";
}

}  // namespace wayhouse::gamedata
