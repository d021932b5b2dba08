#include "zal/page_fetch.h"

#include <algorithm>

#include "base/console.h"
#include "http/request.h"
#include "session/text_logs.h"
#include "zal/api.h"
#include "zal/errors.h"

namespace wayhouse::zal {
namespace {

using session::FetchedPage;
using session::RequestContext;

session::SharedStatus statusOrReport(const PendingFetch& answer) {
  try {
    return readStatus(answer.get());
  } catch (const ConnectionException& error) {
    base::console_line("status retrieval connection error: {}", error.what());
  } catch (const std::exception& error) {
    base::error_line("wayhouse: {}", error.what());
  }
  return nullptr;
}

/// What a page may do to the status. The action bar store holds only settings.
session::StatusEffect statusEffectOf(const text::Uri& page) {
  return page.path == "/actionbar.php" ? session::StatusEffect::settings : session::StatusEffect::any;
}

/// One request to the game, from its queuing until its result is known.
class Fetch : public std::enable_shared_from_this<Fetch> {
 public:
  Fetch(const RequestContext& context, text::Uri uri, text::PostParams params)
      : Fetch(context, std::move(uri), std::move(params), http::max_redirects, context.connection().cookie, false) {}

  /// A redirect's follow-up. `takes_new_cookies`: whether its own redirects carry the cookie that they set.
  Fetch(RequestContext context, text::Uri uri, text::PostParams params, int redirects_left,
        std::optional<std::string> cookie, bool takes_new_cookies)
      : context_(std::move(context)),
        uri_(std::move(uri)),
        params_(std::move(params)),
        redirects_left_(redirects_left),
        cookie_(std::move(cookie)),
        takes_new_cookies_(takes_new_cookies),
        server_uri_(context_.connection().serverUri()),
        request_uri_(text::resolveUri(uri_, server_uri_)) {}

  PendingFetch start(session::StatusEffect effect) {
    effect_ = effect;
    auto& connection = *context_.connection().serverConnection;
    if (effect == session::StatusEffect::none) {
      connection.submit({item()});
      return result_;
    }
    // The status is parsed by the thread that brings its answer, so that no other has to be woken for it.
    const auto status = std::make_shared<std::promise<session::SharedStatus>>();
    const auto refresh = std::make_shared<Fetch>(context_, statusUri(), std::nullopt);
    context_.sessionData().statusCacheRef.replace(effect, status->get_future(), [&](const auto& boxes) {
      before_ = boxes.before;
      after_ = boxes.after;
      refresh->on_result_ = [status, box = after_](const Fetch& answered) {
        // A redirect has put the request at the back, behind any pages that have gone out since.
        status->set_value(answered.redirected_ && box->closed() ? nullptr : statusOrReport(answered.result_));
      };
      connection.submit({item(), refresh->item()});
    });
    return result_;
  }

 private:
  session::StatusGetter exactStatusIn(const std::shared_ptr<session::StatusBox>& box) const {
    if (!box) return nullptr;
    return [context = context_, box] { return box->get_exact([&] { return getStatus(context); }); };
  }

  FetchedPage withStatuses(http::FetchResult result) const {
    return {std::move(result), exactStatusIn(before_), exactStatusIn(after_)};
  }

  http::QueuedRequest item() {
    const auto& connection = context_.connection();
    // A redirect that stays on this connection can still name another host.
    const bool led_away = redirects_left_ < http::max_redirects && !http::sharesCookies(request_uri_, server_uri_);
    return {http::mkHTTPRequest(connection.userAgent, led_away ? std::nullopt : cookie_, request_uri_, params_),
            [self = shared_from_this()](http::Reply reply) {
              self->settle([&] { return self->receive(std::move(reply)); });
            },
            // Asking for the status changes nothing in the game.
            uri_ == statusUri() && !params_};
  }

  /// Runs a step that fails the fetch, gives its result, or gives none because a later step will.
  void settle(const std::function<std::optional<FetchedPage>()>& step) {
    try {
      auto result = step();
      if (!result) return;
      promise_.set_value(*std::move(result));
    } catch (const std::exception&) {
      promise_.set_exception(std::current_exception());
    }
    if (on_result_) on_result_(*this);
  }

  /// Runs on the connection's thread, so it hands the waiting that a redirect needs to a task.
  std::optional<FetchedPage> receive(http::Reply reply) {
    if (const auto* failure = std::get_if<std::exception_ptr>(&reply)) fail(*failure);
    auto& response = std::get<http::Response>(reply);
    logArrival();
    if (effect_ == session::StatusEffect::any) context_.server().stopping.count_page_progress();
    auto cookie = http::firstSetCookieOr("set-cookie_pipe: ", response.headers, cookie_);
    if (!response.status.isRedirect()) {
      return withStatuses({std::make_shared<std::string>(std::move(response.body)), request_uri_,
                           std::move(response.headers), response.status});
    }
    redirected_ = true;
    context_.server().tasks.start([self = shared_from_this(), headers = std::move(response.headers), cookie] {
      self->settle([&] { return self->followRedirect(headers, cookie); });
    });
    return std::nullopt;
  }

  [[noreturn]] void fail(const std::exception_ptr& failure) const {
    try {
      std::rethrow_exception(failure);
    } catch (const http::WorkerStopped& error) {
      base::console_line("httpreq read exception for {}: {}", request_uri_.path, error.what());
      throw;
    } catch (const std::exception& error) {
      throw HttpRequestException(request_uri_, error.what());
    }
  }

  // Requests are pipelined, so the time spent waiting behind an earlier answer is not this one's.
  void logArrival() const {
    const auto arrival = base::now();
    const auto previous_arrival = context_.sessionData().lastRequestTimeRef.exchange(arrival);
    session::http_log_line(context_, uri_, params_, std::clamp(previous_arrival, std::min(queued_, arrival), arrival),
                           arrival);
  }

  FetchedPage followRedirect(const http::Headers& headers, const std::optional<std::string>& new_cookie) const {
    auto target = http::redirectTarget(headers, redirects_left_);
    const bool repaired = !text::parseUri(*base::lookup(headers, "Location"));
    // A chain that follows an absolute Location carries, from there on, the cookie that each answer sets; one that
    // follows only relative ones keeps the session's.
    const bool absolute = !target.scheme.empty() && !repaired;
    const bool takes_new_cookies = takes_new_cookies_ || absolute;
    // One on the game server goes through the session's connection, so that the status after it is asked behind it.
    if (absolute && !http::onServer(target, server_uri_)) {
      return withStatuses(http::requestFollowingRedirects(target, std::nullopt,
                                                          {new_cookie, context_.connection().userAgent, server_uri_},
                                                          context_.server().httpOptions, redirects_left_ - 1));
    }
    const auto next = std::make_shared<Fetch>(context_, std::move(target), std::nullopt, redirects_left_ - 1,
                                              takes_new_cookies ? new_cookie : cookie_, takes_new_cookies);
    const auto follow_up = next->start(effect_).get();
    auto page = withStatuses(http::afterRedirect(http::headersNamed(headers, {"Location", "Set-Cookie"}), follow_up));
    if (after_) {
      page.statusAfter = [own = page.statusAfter, follow_up, overtaken = next->before_ != after_] {
        return session::status_after_redirect({own(), follow_up.statusBefore(), follow_up.statusAfter(), overtaken});
      };
    }
    return page;
  }

  const RequestContext context_;
  const text::Uri uri_;
  const text::PostParams params_;
  const int redirects_left_;
  const std::optional<std::string> cookie_;
  const bool takes_new_cookies_;
  const text::Uri server_uri_;
  const text::Uri request_uri_;
  const base::UtcTime queued_ = base::now();
  std::shared_ptr<session::StatusBox> before_;  ///< Both null unless the request resets the status.
  std::shared_ptr<session::StatusBox> after_;
  std::promise<FetchedPage> promise_;
  const PendingFetch result_ = promise_.get_future();
  session::StatusEffect effect_ = session::StatusEffect::none;
  bool redirected_ = false;
  std::function<void(const Fetch&)> on_result_;
};

}  // namespace

PendingFetch fetchServerPage(const RequestContext& context, const text::Uri& uri, const text::PostParams& params,
                             session::StatusEffect effect) {
  return std::make_shared<Fetch>(context, uri, params)->start(effect);
}

PendingFetch async_fetch_page(const RequestContext& context, const text::Uri& uri, const text::PostParams& params) {
  session::log_retrieved_file(context, fmt::format("{}", uri), params);
  return context.functions().serverRequestFunc(context, uri, params, statusEffectOf(uri));
}

std::shared_future<session::PageOutcome> fetch_page_unprocessed(const RequestContext& context, const text::Uri& uri,
                                                                const text::PostParams& params) {
  return std::async(std::launch::deferred, [fetch = context.functions().fetchPageFunc(context, uri, params)] {
    return session::PageOutcome{{*fetch.get().body, fetch.get().uri}};
  });
}

}  // namespace wayhouse::zal
