#pragma once

#include <cstddef>

// What becomes of the requests on one TCP connection of a ConnectionWorker, a link: whether more may be written on it,
// and what the reader does with what it met where the oldest request's answer should be. Pure rules; the worker keeps
// them under its lock.
//
// A request that failed, as by a reset within its answer or on a link that has never answered, is not repeated, since
// the game may have played it; those written behind it go out again. The end or the reset of a link where an answer
// would begin, after an earlier answer, is taken for the game closing it behind that answer without reading the
// request, as a browser takes it, though a game that played it before breaking the link then sees it twice: that one
// goes out again too, first on the next link, where the same break fails it.
// A request that changes nothing in the game, as the status requests do, goes out again once at any reset or end
// before its answer, also where it stood first on its link, as it does through a proxy that takes one request per link.
// Silence fails all that was written, since a game that is only slow may still play them.
//
// A game that closes links on which later requests were already written drops those requests, or, behind an upstream
// proxy that relays them as they stand, plays them and has them sent again all the same. So through a proxy from the
// start, and once a game has done so for the rest of the run, the next request goes out only once the answer before it
// has come.
namespace wayhouse::http {

/// What the reader met where the oldest request's answer should be.
enum class Read {
  answer,        ///< A whole answer, after which the link may go on.
  last_answer,   ///< A whole answer, after which the link ends: it said so, or the stream ended behind it.
  end,           ///< The orderly end of the stream, before the answer's first byte.
  reset,         ///< A reset of the connection, before the answer's first byte.
  reset_within,  ///< A reset of the connection, after some of the answer came.
  silence,       ///< Nothing came for longer than the limit.
  failure,       ///< Anything else: nonsense, an answer cut short.
};

/// What the writes on a link have heard. The system tells of a broken connection once, to a write or to a read.
enum class Heard { nothing, reset, failure };

/// How the last answer on a link came.
enum class Answered {
  never,
  alone,      ///< Nothing else was written on the link when it was read.
  with_more,  ///< Later requests were already written behind it.
};

/// One link, from its opening.
class LinkState {
 public:
  static constexpr int max_requests = 80;

  /// Whether another request may be written on it while `owed` requests on it await their answers. `pipelines` is
  /// false while requests go out one at a time.
  bool takesMore(std::size_t owed, bool pipelines) const {
    return room_ > 0 && !stale_ && heard_ == Heard::nothing && (pipelines || owed == 0);
  }

  void wrote() { --room_; }
  /// Idle for too long, so it ends once it owes nothing.
  void goStale() { stale_ = true; }
  void hear(Heard heard) { heard_ = heard; }
  /// An answer has been read, and `owed` requests were on the link then, that one included.
  void answer(std::size_t owed) { answered_ = owed > 1 ? Answered::with_more : Answered::alone; }

  bool stale() const { return stale_; }
  Answered answered() const { return answered_; }

 private:
  int room_ = max_requests;
  bool stale_ = false;
  Heard heard_ = Heard::nothing;
  Answered answered_ = Answered::never;
};

/// All that decides the fate of the oldest request on a link.
struct Situation {
  Read read;
  Answered answered;
  bool repeatable;  ///< It changes nothing in the game, so that it may be played twice, and has not gone out again.
};

struct Fate {
  enum Action {
    deliver,          ///< Its reply, answer or failure, goes to its caller, and the link goes on.
    deliver_and_end,  ///< The same, and the link ends: what was written behind it goes out again on the next.
    resend,           ///< It goes out again, first on the next link, with all that was written behind it.
    fail_written,     ///< It and all that has been written behind it fail with its failure, and the link ends.
  } action;
  /// The game has closed a link on which later requests were already written: from now on, one at a time.
  bool stop_pipelining = false;

  bool operator==(const Fate&) const = default;
};

Fate fateOf(const Situation& situation);

}  // namespace wayhouse::http
