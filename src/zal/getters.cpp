#include "zal/getters.h"

#include "base/console.h"
#include "zal/errors.h"

namespace wayhouse::zal {
namespace {

using session::RequestContext;

session::Page processedPage(const std::string& url, const text::PostParams& params, const RequestContext& context) {
  return context.functions().processPageFunc(context, text::mkUri(url), params).get().page;
}

base::SharedText rawPage(const std::string& url, const text::PostParams& params, const RequestContext& context) {
  const auto uri = text::mkUri(url);
  const auto result = context.functions().fetchPageFunc(context, uri, params).get();
  auto body = checkedBody(uri, result);
  http::requireSuccess(result.status, fmt::format("the game answered {}", uri.path));
  return body;
}

}  // namespace

session::Page getPageProcessed(const std::string& url, const RequestContext& context) {
  return processedPage(url, std::nullopt, context);
}

session::Page postPageProcessed(const std::string& url, const base::TextPairs& params, const RequestContext& context) {
  return processedPage(url, params, context);
}

base::SharedText checkedBody(const text::Uri& requested, const http::FetchResult& result) {
  const auto& path = result.uri.path;
  if (path == requested.path) return result.body;
  if (path == "/maint.php" || path == "/login.php") throw NotLoggedInException();
  base::console_line("got uri: {} when raw-getting {}", result.uri, requested);
  throw UrlMismatchException(requested, result.uri);
}

base::SharedText rawGetPage(const std::string& url, const RequestContext& context) {
  return rawPage(url, std::nullopt, context);
}

base::SharedText rawPostPage(const std::string& url, const base::TextPairs& params, const RequestContext& context) {
  return rawPage(url, params, context);
}

base::SharedText rawGetApiPage(const std::string& url, const RequestContext& context) {
  return getPageUnchecked(url, context)();
}

std::function<base::SharedText()> getPageUnchecked(const std::string& url, const RequestContext& context) {
  auto uri = text::mkUri(url);
  auto fetch = context.functions().serverRequestFunc(context, uri, std::nullopt, session::StatusEffect::none);
  return [uri = std::move(uri), fetch = std::move(fetch)] { return checkedBody(uri, fetch.get()); };
}

}  // namespace wayhouse::zal
