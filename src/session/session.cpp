/*
 * Derives the session id from the Cookie header; a missing header counts as empty text and gives
 * no id.
 */
#include "session/session.h"

#include "text/md5.h"
#include "text/regex.h"

namespace wayhouse::session {

std::optional<std::string> getSessionId(const std::optional<std::string>& cookie) {
  static const text::Regex session_cookie("PHPSESSID=([0-9a-z]+)");
  const auto match = text::onlyMatch(session_cookie, cookie.value_or(""));
  if (!match) return std::nullopt;
  return text::md5Hex(match->front());
}

}  // namespace wayhouse::session
