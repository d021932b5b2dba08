#include "zal/login.h"

#include "base/console.h"
#include "base/notation.h"
#include "text/secrets.h"

namespace wayhouse::zal {
namespace {

http::Identity withoutCookie(const session::ConnectionType& connection) {
  return {std::nullopt, connection.userAgent, connection.serverUri()};
}

}  // namespace

http::FetchResult postLogin(const text::Uri& uri, const base::TextPairs& form, const session::RequestContext& context) {
  base::console_line("posting login!");
  auto answer =
      http::requestFollowingRedirects(uri, form, withoutCookie(context.connection()), context.server().httpOptions);
  answer.headers = http::headersNamed(answer.headers, {"Location", "Set-Cookie"});
  return answer;
}

http::FetchResult postHttpsLogin(const text::Uri& uri, const base::TextPairs& form,
                                 const session::RequestContext& context) {
  base::console_line("posting https login!");
  auto answer = http::postHttpsForm(uri, form, withoutCookie(context.connection()), context.server().httpOptions);
  auto masked = answer.headers;
  for (auto& [name, value] : masked) value = text::secret_mask;
  base::console_line("response: {} | {}\nresponse: {}", answer.uri, base::show(masked), *answer.body);
  return answer;
}

}  // namespace wayhouse::zal
