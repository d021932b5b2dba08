#include "server/login.h"

#include "base/notation.h"
#include "server/page_function.h"
#include "server/pipeline.h"
#include "server/responses.h"
#include "state/loading.h"
#include "state/takeover.h"
#include "text/secrets.h"
#include "zal/login.h"

namespace wayhouse::server {
namespace {

using base::console_line;
using base::show;
using session::RequestContext;

http::FetchResult forward_form(const BrowserRequest& request, const base::TextPairs& form) {
  if (base::lookup(form, "password") == "") {
    console_line("Logging in...");
    return zal::postLogin(request.itemUri, form, request.itemContext);
  }
  console_line("Logging in over https...");
  return zal::postHttpsLogin(request.itemUri, form, request.itemContext);
}

/// The browser keeps the last PHPSESSID that the answer sets, and without one goes on with the one it sent. Unlike
/// http::firstSetCookieOr, which carries the proxy's own requests along, this foretells the browser: it keeps cookies
/// by name, the last of a name wins, and its session is found by its PHPSESSID.
std::optional<std::string> last_phpsessid_or(const http::Headers& answer, std::optional<std::string> sent) {
  for (const auto& [name, value] : answer) {
    if (name == "Set-Cookie" && value.starts_with("PHPSESSID=")) sent = value.substr(0, value.find(';'));
  }
  return sent;
}

/// The request's own session may be another character's, or the one that all browsers without a cookie share.
RequestContext context_for_cookie(Services& services, RequestContext context, std::optional<std::string> cookie) {
  services.sessions.attach(context, std::move(cookie), context.connection().userAgent, Lane::main);
  auto& session = context.sessionData();
  session.statusCacheRef.start_anew();
  auto& ledger = state::CopyLedger::of(context);
  ledger.incurTakeover(state::CopyLedger::Lock(ledger));
  state::forgetLoadedKey(context);
  return loadstate(std::move(context));
}

void begin_session(Services& services, const RequestContext& context) {
  console_line("login.php getting state");
  const auto character = getApiInfo(context);
  const auto name = character.apiName();
  const auto ascension = character.apiAscension();
  const auto& connection = context.connection();
  const base::Verbatim server{fmt::format("{}", connection.serverUri())};
  console_line("New login: {}", show(std::tuple(connection.sessionId, server, name, ascension)));
  console_line("Logging in as {} (ascension {})", name, ascension);
  console_line("  loaded settings: {}", state::fetchStateJSON(context).value_or("nothing"));
  services.chores.start(
      [&old_logs = services.old_logs, name, ascension] { old_logs.compress_old_logs(name, ascension); });
}

http::Response redirect_into_game(const http::FetchResult& answer) {
  console_line("login.php redirect\n  hdrs: {}\n  pt: {}", show(text::maskHeaders(answer.headers)), *answer.body);
  // Browsers refuse an answer with two locations that differ.
  auto headers = http::headersNamed(answer.headers, {"Set-Cookie"});
  headers.emplace_back("Location", "game.php");
  return redirect_response(*answer.body, std::move(headers));
}

}  // namespace

http::Response handle_login(Services& services, const BrowserRequest& request, const base::TextPairs& form) {
  const auto answer = forward_form(request, form);
  console_line("Login fetch {}, gave {}", show(request.itemUri.path), show(answer.uri.path));
  const auto cookie = base::lookup(answer.headers, "Set-Cookie");
  console_line("new_cookie: {}", show(cookie ? std::optional(text::maskCookie(*cookie)) : std::nullopt));
  if (!cookie) {
    console_line("Error: No cookie from logging in!\n  headers: {}\n  url: {}", show(text::maskHeaders(answer.headers)),
                 answer.uri);
    return handlereq(request, {*answer.body, answer.uri}, answer.headers);
  }
  try {
    const auto& context = request.itemContext;
    begin_session(services, context_for_cookie(services, context,
                                               last_phpsessid_or(answer.headers, context.connection().cookie)));
    return redirect_into_game(answer);
  } catch (const std::exception& error) {
    console_line(
        "Error: Failed to read state. This can happen if you try to log in for the first time in a day while in "
        "combat, in a choice adventure or in valhalla.\nLogin error: {}",
        error.what());
    return redirect_response(*answer.body, answer.headers);
  }
}

}  // namespace wayhouse::server
