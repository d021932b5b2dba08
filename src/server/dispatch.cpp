#include "server/dispatch.h"

#include "server/custom_pages.h"
#include "server/login.h"
#include "server/pipeline.h"
#include "server/responses.h"
#include "text/html.h"

namespace wayhouse::server {
namespace {

/// Any web page can make the browser ask for our address; only the game's own pages know the `pwd`.
http::Response check_pwd_field(const BrowserRequest& request, CustomPage page) {
  const auto pwd = getApiInfo(request.itemContext).apiPwd();
  return base::lookup(request_params(request), "pwd") == pwd ? page(request) : html_response("Invalid pwd field");
}

/// Asks the game for the same URI. It answers with whatever keeps the state from being read: a fight, or its login
/// page.
http::Response show_what_the_game_wants(const BrowserRequest& request) {
  base::console_line(
      "Error: Can't read state! Don't log in for the first time in a day while in a fight or choice noncombat, and "
      "don't log in while in valhalla!");
  const auto [page, is_error_page] = fetch_processed_page(request);
  if (is_error_page) return html_response(page.text);
  if (page.uri.path == "/fight.php" || page.uri.path == "/choice.php") {
    return html_response(text::add_colored_message("Error: wayhouse can't read state!", page.text));
  }
  return handlereq(request, page);
}

http::Response route(Services& services, const BrowserRequest& request) {
  if (const auto page = find_custom_page(request.itemUri.path)) {
    return canReadState(request.itemContext) ? check_pwd_field(request, page) : show_what_the_game_wants(request);
  }
  if (request.itemUri.path == "/login.php" && request.itemParams)
    return handle_login(services, request, *request.itemParams);
  return handle_other_page(request);
}

}  // namespace

http::Response proxy_handler(Services& services, BrowserRequest request) {
  load_request_state(request, "make ref for: ");
  return timed(request, "run handler for: ", [&] { return route(services, request); });
}

}  // namespace wayhouse::server
