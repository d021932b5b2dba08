#include "session/status_cache.h"

namespace wayhouse::session {
namespace {

bool same_run(const ApiInfo& one, const ApiInfo& other) {
  return one.apiName() == other.apiName() && one.apiAscension() == other.apiAscension();
}

/// Whether any fact that places a row differs: the run, the day or the turns played.
bool moved(const ApiInfo& from, const ApiInfo& to) {
  return !same_run(from, to) || from.apiDaysThisRun() != to.apiDaysThisRun() ||
         from.apiTurnsPlayed() != to.apiTurnsPlayed();
}

SharedStatus known(const SharedStatus& status) { return status && status->character() ? status : nullptr; }

}  // namespace

SharedStatus StatusBox::get(const StatusGetter& fetch) {
  if (auto status = requested()) return status;
  const auto fetched = fetched_.lock();
  if (fetched->status) return fetched->status;
  // A busy game answers without a character, and a moment later with one. The first ask is the request that was on its
  // way, if there was one. While the game stays busy, the page waits for every read's requests, so only the first
  // reads of a box ask again.
  const int asks = requested_.valid() ? status_requests : status_requests + 1;
  auto status = fetch();
  while (!status->character() && ++fetched->busy_answers < asks) status = fetch();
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
  if (before && !moved(ApiInfo(own), ApiInfo(before))) return after;
  if (!before || !moved(ApiInfo(before), ApiInfo(after))) return own;
  return same_run(ApiInfo(own), ApiInfo(after)) ? after : nullptr;
}

}  // namespace wayhouse::session
