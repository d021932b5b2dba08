#include "text/regex.h"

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

}  // namespace

Regex::Regex(std::string_view pattern) : compiled_(std::make_unique<RE2>(pattern, posixOptions())) {
  if (!compiled_->ok()) throw base::InternalError("Invalid regular expression: " + compiled_->error());
}

Regex::~Regex() = default;

std::vector<Groups> matchGroups(const Regex& pattern, std::string_view subject) {
  if (subject.empty()) subject = "";  // Positions are taken relative to its address.
  const RE2& compiled = *pattern.compiled_;
  const int count = 1 + compiled.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> captures(count);
  std::vector<Groups> matches;
  std::size_t position = 0;
  while (position <= subject.size() &&
         compiled.Match(subject, position, subject.size(), RE2::UNANCHORED, captures.data(), count)) {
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
