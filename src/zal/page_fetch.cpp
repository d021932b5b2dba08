#include "zal/page_fetch.h"

#include <algorithm>

#include "base/console.h"
#include "http/request.h"
#include "session/text_logs.h"
#include "zal/api.h"
#include "zal/errors.h"

namespace wayhouse::zal {
namespace {

using session::RequestContext;

/// One request to the game, from its queuing until its result is known.
class Fetch : public std::enable_shared_from_this<Fetch> {
 public:
  Fetch(RequestContext context, text::Uri uri, text::PostParams params, bool reset_status, int redirects_left)
      : context_(std::move(context)),
        uri_(std::move(uri)),
        params_(std::move(params)),
        reset_status_(reset_status),
        redirects_left_(redirects_left),
        server_uri_(context_.connection().serverUri()),
        request_uri_(text::resolveUri(uri_, server_uri_)) {}

  PendingFetch start() {
    auto result = result_.get_future().share();
    if (reset_status_) {
      submitAndResetStatus();
    } else {
      submit();
    }
    return result;
  }

 private:
  void submit() {
    const auto& connection = context_.connection();
    // A redirect without a scheme can still name another host.
    const bool led_away = redirects_left_ < http::max_redirects && !http::sharesCookies(request_uri_, server_uri_);
    connection.serverConnection->submit(
        {http::mkHTTPRequest(connection.userAgent, led_away ? std::nullopt : connection.cookie, request_uri_, params_),
         [self = shared_from_this()](http::Reply reply) { self->settle([&] { self->receive(std::move(reply)); }); }});
  }

  void submitAndResetStatus() {
    {
      // Under the cache's lock, the box always belongs to the last page on the wire; and since it comes with its own
      // request, nobody can fill it with a status from before that page.
      const auto cache = context_.sessionData().statusCacheRef.lock();
      submit();
      *cache = std::make_shared<session::StatusBox>(requestStatus(context_));
    }
    context_.server().tasks.start([status = context_.functions().statusGetterFunc(context_)] {
      try {
        status();
      } catch (const ConnectionException& error) {
        base::console_line("status retrieval connection error: {}", error.what());
      }
    });
  }

  /// Runs a step whose failure is the failure of the fetch.
  void settle(auto step) {
    try {
      step();
    } catch (const std::exception&) {
      result_.set_exception(std::current_exception());
    }
  }

  /// Runs on the connection's thread, so it hands the waiting that a redirect needs to a task.
  void receive(http::Reply reply) {
    if (const auto* failure = std::get_if<std::exception_ptr>(&reply)) fail(*failure);
    auto& response = std::get<http::Response>(reply);
    logArrival();
    auto cookie = http::nextCookie("set-cookie_pipe: ", response.headers, context_.connection().cookie);
    if (!response.status.isRedirect()) {
      result_.set_value(
          {std::make_shared<std::string>(std::move(response.body)), request_uri_, std::move(response.headers)});
      return;
    }
    context_.server().tasks.start([self = shared_from_this(), headers = std::move(response.headers), cookie] {
      self->settle([&] { self->result_.set_value(self->followRedirect(headers, cookie)); });
    });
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

  http::FetchResult followRedirect(const http::Headers& headers, const std::optional<std::string>& new_cookie) const {
    auto target = http::redirectTarget(headers, redirects_left_);
    if (!target.scheme.empty()) {
      return http::requestFollowingRedirects(target, std::nullopt,
                                             {new_cookie, context_.connection().userAgent, server_uri_},
                                             context_.server().httpOptions, redirects_left_ - 1);
    }
    const auto follow_up =
        std::make_shared<Fetch>(context_, std::move(target), std::nullopt, reset_status_, redirects_left_ - 1)->start();
    return http::afterRedirect(http::headersNamed(headers, {"Location", "Set-Cookie"}), follow_up.get());
  }

  const RequestContext context_;
  const text::Uri uri_;
  const text::PostParams params_;
  const bool reset_status_;
  const int redirects_left_;
  const text::Uri server_uri_;
  const text::Uri request_uri_;
  const base::UtcTime queued_ = base::now();
  std::promise<http::FetchResult> result_;
};

}  // namespace

PendingFetch fetchServerPage(const RequestContext& context, const text::Uri& uri, const text::PostParams& params,
                             bool reset_status) {
  return std::make_shared<Fetch>(context, uri, params, reset_status, http::max_redirects)->start();
}

PendingFetch async_fetch_page(const RequestContext& context, const text::Uri& uri, const text::PostParams& params) {
  session::log_retrieved_file(context, fmt::format("{}", uri), params);
  return context.functions().serverRequestFunc(context, uri, params, true);
}

std::shared_future<session::PageOutcome> fetch_page_unprocessed(const RequestContext& context, const text::Uri& uri,
                                                                const text::PostParams& params) {
  return std::async(std::launch::deferred, [fetch = context.functions().fetchPageFunc(context, uri, params)] {
    return session::PageOutcome{{*fetch.get().body, fetch.get().uri}};
  });
}

}  // namespace wayhouse::zal
