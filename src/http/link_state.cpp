#include "http/link_state.h"

namespace wayhouse::http {

Fate fateOf(const Situation& situation) {
  switch (situation.read) {
    case Read::answer: return {Fate::deliver};
    case Read::last_answer: return {Fate::deliver_and_end};
    case Read::silence: return {Fate::fail_written};
    default: break;
  }
  // After a reset that a write heard, the read meets only the end, which then does not show that the game left the
  // request unread.
  const auto read = situation.read == Read::end && situation.heard == Heard::reset ? Read::reset : situation.read;
  const bool broke = read == Read::end || read == Read::reset;
  const bool unread = read == Read::end && situation.answered != Answered::never;
  const bool stop_pipelining = broke && situation.answered == Answered::with_more;
  if (unread || (broke && situation.repeatable)) return {Fate::resend, stop_pipelining};
  return {Fate::deliver_and_end, stop_pipelining};
}

}  // namespace wayhouse::http
