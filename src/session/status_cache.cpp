#include "session/status_cache.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "text/game_status.h"

namespace wayhouse::session {
namespace {

/// Whose status it is, and of which run. None for what it does not say.
std::pair<std::optional<std::string>, std::optional<std::int64_t>> run_of(const ApiStatus& status) {
  const auto* name = text::find_member_as<std::string>("name", *status.character());
  return {name ? std::optional(*name) : std::nullopt, text::get_number_field("ascensions", *status.character())};
}

bool same_run(const SharedStatus& one, const SharedStatus& other) {
  const auto run = run_of(*one);
  return run.first && run.second && run == run_of(*other);
}

/// Whether any fact that places a row differs: the run, the day or the turns played.
bool moved(const SharedStatus& from, const SharedStatus& to) {
  const auto place = [](const ApiStatus& status) {
    return std::tuple(run_of(status), text::get_number_field("daysthisrun", *status.character()),
                      text::get_number_field("turnsplayed", *status.character()));
  };
  return place(*from) != place(*to);
}

SharedStatus known(const SharedStatus& status) { return status && status->character() ? status : nullptr; }

}  // namespace

SharedStatus StatusBox::get(const StatusGetter& fetch) {
  if (auto status = requested()) return status;
  const auto fetched = fetched_.lock();
  if (fetched->status) return fetched->status;
  auto status = fetch();
  // A busy game answers without a character, and a moment later with one.
  for (int asked = 1; !status->character() && asked < status_requests; ++asked) status = fetch();
  if (status->character()) *fetched = {status, !closed_};
  return status;
}

SharedStatus StatusBox::get_exact(const StatusGetter& fetch) {
  if (auto status = requested()) return status;
  if (!closed_) get(fetch);
  if (const auto fetched = fetched_.copy(); fetched.exact) return fetched.status;
  return same_as_ ? same_as_->get_exact(fetch) : nullptr;
}

SharedStatus StatusBox::requested() const { return known(requested_.valid() ? requested_.get() : nullptr); }

void StatusCache::replace(StatusEffect effect, std::shared_future<SharedStatus> requested,
                          const std::function<void(const Change&)>& send) {
  const auto box = box_.lock();
  const Change change{
      .before = *box,
      .after = std::make_shared<StatusBox>(std::move(requested), effect == StatusEffect::settings ? *box : nullptr)};
  *box = change.after;
  change.before->closed_ = true;
  send(change);
}

void StatusCache::start_anew() { box_.exchange(std::make_shared<StatusBox>())->closed_ = true; }

SharedStatus status_after_redirect(const RedirectStatuses& seen) {
  auto own = known(seen.own);
  auto before = known(seen.before_follow_up);
  auto after = known(seen.after_follow_up);
  if (!seen.overtaken || !after) return after;
  if (!own) return nullptr;
  if (before && !moved(own, before)) return after;
  if (!before || !moved(before, after)) return own;
  return same_run(own, after) ? after : nullptr;
}

}  // namespace wayhouse::session
