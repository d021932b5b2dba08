#include "text/regex.h"

#include <cstring>

#include <re2/re2.h>

#include "base/errors.h"

namespace wayhouse::text {
namespace {

RE2::Options posixOptions() {
  RE2::Options options;
  options.set_posix_syntax(true);
  options.set_longest_match(true);
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_dot_nl(true);
  options.set_one_line(true);
  options.set_log_errors(false);
  return options;
}

/// The plain characters at the start of the pattern.
std::string_view literalOpening(std::string_view pattern) {
  if (pattern.find('|') != std::string_view::npos) return "";
  const auto end = pattern.find_first_of(R"(\^$.[()*+?{)");
  const bool last_is_optional = end != std::string_view::npos && end > 0 && std::strchr("*?{", pattern[end]) != nullptr;
  return pattern.substr(0, last_is_optional ? end - 1 : end);
}

}  // namespace

Regex::Regex(std::string_view pattern)
    : compiled_(std::make_unique<RE2>(pattern, posixOptions())), opening_(literalOpening(pattern)) {
  if (!compiled_->ok()) throw base::InternalError("Invalid regular expression: " + compiled_->error());
}

Regex::~Regex() = default;

std::vector<Groups> matchGroups(const Regex& pattern, std::string_view subject) {
  if (subject.empty()) subject = "";  // Positions are taken relative to its address.
  const RE2& compiled = *pattern.compiled_;
  const int count = 1 + compiled.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> captures(count);
  std::vector<Groups> matches;
  for (std::size_t position = 0; position <= subject.size();) {
    // The library stops at every "<" of a page to look for a pattern that begins with one. memmem strides over them.
    const auto& opening = pattern.opening_;
    const void* candidate =
        ::memmem(subject.data() + position, subject.size() - position, opening.data(), opening.size());
    if (candidate == nullptr) break;
    position = static_cast<const char*>(candidate) - subject.data();
    if (!compiled.Match(subject, position, subject.size(), RE2::UNANCHORED, captures.data(), count)) break;
    matches.emplace_back(captures.begin() + 1, captures.end());
    position = captures[0].end() - subject.data() + (captures[0].empty() ? 1 : 0);
  }
  return matches;
}

std::optional<Groups> onlyMatch(const Regex& pattern, std::string_view subject) {
  auto matches = matchGroups(pattern, subject);
  if (matches.size() != 1) return std::nullopt;
  return std::move(matches.front());
}

}  // namespace wayhouse::text
