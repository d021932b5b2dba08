#include "http/link_state.h"

namespace wayhouse::http {

Fate fateOf(const Situation& situation) {
  switch (situation.read) {
    case Read::answer: return {Fate::deliver};
    case Read::last_answer: return {Fate::deliver_and_end};
    case Read::silence: return {Fate::fail_written};
    default: break;
  }
  const auto read = situation.read;
  const bool broke = read == Read::end || read == Read::reset || read == Read::reset_within;
  // Nothing of its answer came, so the break is the game closing the link behind the answer before.
  const bool unread = (read == Read::end || read == Read::reset) && situation.answered != Answered::never;
  const bool stop_pipelining = broke && situation.answered == Answered::with_more;
  if (unread || (broke && situation.repeatable)) return {Fate::resend, stop_pipelining};
  return {Fate::deliver_and_end, stop_pipelining};
}

}  // namespace wayhouse::http
