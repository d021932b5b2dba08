#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace wayhouse::text {

/// The texts of a match's capture groups, without the whole match. A group that took no part is empty.
using Groups = std::vector<std::string>;

/// A POSIX extended regular expression over bytes: case-sensitive, leftmost-longest, and with the line feed as an
/// ordinary character. Compile it once; any number of threads may match with it.
class Regex {
 public:
  /// Throws InternalError for a pattern that does not compile.
  explicit Regex(std::string_view pattern);
  ~Regex();

 private:
  friend std::vector<Groups> matchGroups(const Regex& pattern, std::string_view subject);

  std::unique_ptr<const re2::RE2> compiled_;
  std::string opening_;  ///< What every match begins with; may be empty.
};

/// Every match, from left to right and not overlapping.
std::vector<Groups> matchGroups(const Regex& pattern, std::string_view subject);

/// The match, if there is exactly one.
std::optional<Groups> onlyMatch(const Regex& pattern, std::string_view subject);

}  // namespace wayhouse::text
