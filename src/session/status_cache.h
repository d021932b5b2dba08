#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "base/guarded.h"
#include "session/status.h"

// Where a session keeps the character's status, and which status a page's row is given.
//
// Every request that may change the status gets a box of its own, which the status request right behind it fills, and
// the boxes follow each other as their requests do on the wire. When the next such request goes out, the box before it
// is closed: what is fetched into it from then on may show that request's effects, so scripts may have it, but no row.
// A row takes the status of the box before its page and that of the box after it, and a redirect, whose follow-up can
// go out behind other pages, that of status_after_redirect. Where no true status is known, the row gets none and is
// left out, since one whose turns run backwards would fail its log's report for good.
namespace wayhouse::session {

/// What a request may do to the character's status.
enum class StatusEffect {
  none,      ///< It only asks, as the API and chat do. No status request follows it.
  settings,  ///< It reads or writes the action bar store. A status request follows, but no fact of the status moves.
  any,       ///< A page, which may change anything.
};

/// The status between one request that may change it and the next. Safe to call from any thread.
class StatusBox {
 public:
  /// An answer without a character, as when the game is busy, counts as a failed request. The waits of one box ask
  /// again up to this many times in a row between them, and each wait after those once more.
  static constexpr int status_requests = 3;

  StatusBox() = default;

  /// For a status whose request is on its way. The future gives null if that fails. `same_as` is the box before, if
  /// the request between them cannot have changed the status.
  StatusBox(std::shared_future<SharedStatus> requested, const std::shared_ptr<StatusBox>& same_as)
      : requested_(std::move(requested)), same_as_(same_as && same_as->same_as_ ? same_as->same_as_ : same_as) {}

  /// Waits for the status request that is on its way. Without a status from that, one caller at a time calls `fetch`
  /// until one succeeds.
  SharedStatus get(const StatusGetter& fetch);

  /// As get, but only a status that is certain to be from before the next request that may change it, or else null.
  SharedStatus get_exact(const StatusGetter& fetch);

  /// Whether such a request has gone out since.
  bool closed() const { return closed_; }

 private:
  friend class StatusCache;

  struct Fetched {
    SharedStatus status;
    bool exact = false;
    int busy_answers = 0;
  };

  SharedStatus requested() const;

  const std::shared_future<SharedStatus> requested_;
  const std::shared_ptr<StatusBox> same_as_;
  std::atomic<bool> closed_ = false;
  base::Guarded<Fetched> fetched_;
};

/// The session's boxes. Safe to call from any thread.
class StatusCache {
 public:
  /// The box of the last request that may have changed the status.
  std::shared_ptr<StatusBox> current() { return box_.copy(); }

  struct Change {
    std::shared_ptr<StatusBox> before;  ///< Closed now.
    std::shared_ptr<StatusBox> after;
  };

  /// Gives a request whose effect is not `none` a new box, which `requested` fills, and closes the one before. `send`
  /// gets both and puts the request and its status request on the wire. It runs under the cache's lock, so that the
  /// boxes keep the order of their requests.
  void replace(StatusEffect effect, std::shared_future<SharedStatus> requested,
               const std::function<void(const Change&)>& send);

  /// At a login: from now on the status is that of the new one, and nothing more is fetched into the old box.
  void start_anew();

 private:
  base::Guarded<std::shared_ptr<StatusBox>> box_{std::make_shared<StatusBox>()};
};

/// What is known around a redirected page whose follow-up went out as a request of its own. Null where it is not.
struct RedirectStatuses {
  SharedStatus own;               ///< Right behind the redirect.
  SharedStatus before_follow_up;  ///< The last one before the follow-up went out.
  SharedStatus after_follow_up;   ///< Right behind the follow-up.
  bool overtaken;                 ///< Other requests that may change the status went out between the two.
};

/// The status after the page: what is true for it, or null. Unless others overtook the follow-up, that is the one
/// behind the follow-up. If they did, it holds their effects too, and stands only if they are seen to have changed
/// nothing. Else the one behind the redirect stands, unless the follow-up is seen to have changed something as well:
/// then the one behind the follow-up, if it is of the same character and ascension, so that a row never mixes two.
/// A change is one of the run, the day or the turns played; a status that lacks one of those throws as ApiInfo does.
SharedStatus status_after_redirect(const RedirectStatuses& seen);

}  // namespace wayhouse::session
