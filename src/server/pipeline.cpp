/*
 * Takes a request for a game page through the scripts and turns the result into the browser's
 * response. The first page comes from intercept.lua, or straight from the page function if
 * automation is off; then automate.lua may rewrite it and printer.lua renders it. Errors of
 * intercept.lua and automate.lua travel as error-page outcomes, which skip the steps that remain.
 * The state may be loaded again halfway, which replaces the context inside the request, so later
 * steps must read it from there.
 */
#include "server/pipeline.h"

#include "scripting/entry_points.h"
#include "server/page_function.h"
#include "server/responses.h"
#include "state/takeover.h"
#include "state/upload.h"
#include "state/variables.h"
#include "text/html.h"

namespace wayhouse::server {
namespace {

using scripting::ScriptError;
using session::Page;
using session::PageOutcome;

PageOutcome report_script_error(std::string_view script, const ScriptError& error, std::string_view page,
                                text::Uri uri) {
  const auto message = fmt::format("{} error: {}", script, error.text());
  base::console_line("{}", message);
  return error_page(message, page, std::move(uri));
}

PageOutcome first_outcome(const BrowserRequest& request) {
  if (!automation_enabled(request.itemContext)) {
    return timed(request, "run getpage for: ", [&] { return fetch_processed_page(request); });
  }
  // Nothing has been fetched at this point. The page is whatever intercept.lua returns, which is
  // why an error needs a placeholder to stand under.
  return timed(request, "intercepting: ", [&] { return intercepted_page(request, "{ No page loaded. }"); });
}

PageOutcome automated(const BrowserRequest& request, const Page& page) {
  auto result = timed(request, "automating: ", [&] {
    return scripting::run_automate_script(request.itemContext,
                                          {request.itemUri, page.uri, page.text, request_params(request)});
  });
  if (const auto* error = std::get_if<ScriptError>(&result))
    return report_script_error("automate.lua", *error, page.text, page.uri);
  // Only the text is replaced. The page keeps the URI it was retrieved from, which handlereq
  // passes on to printer.lua.
  return {{std::get<std::string>(std::move(result)), page.uri}};
}

}  // namespace

void load_request_state(BrowserRequest& request, std::string_view label) {
  timed(request, label, [&] {
    request.itemContext = loadstate(request.itemContext);
    // Has to follow the assignment above, as it works on the freshly loaded context.
    state::retryOwedTakeover(request.itemContext);
  });
}

// The request is taken by value because its context may be replaced below. `context` refers to
// that member, so the checks after a reload see the new state.
http::Response handle_other_page(BrowserRequest request) {
  const auto& context = request.itemContext;
  // The settings are uploaded before the logout itself goes to the game.
  if (request.itemUri.path == "/logout.php" && canReadState(context)) {
    base::console_line("stored settings on server ({} bytes.)", state::uploadStateJSON(context).size());
  }
  auto outcome = first_outcome(request);
  if (!outcome.isErrorPage) {
    // The page may have ended what kept the state from being read, or have begun a new ascension.
    if (!canReadState(context) || outcome.page.uri.path == "/afterlife.php") {
      load_request_state(request, "make ref-2 for: ");
    }
    // Asked again because the answer may have changed since first_outcome. If the state was
    // unreadable, the page was fetched without intercept.lua; once the reload succeeds,
    // automate.lua still gets to run over it.
    if (automation_enabled(context)) outcome = automated(request, outcome.page);
  }
  // Catches errors from both first_outcome and automated.
  if (outcome.isErrorPage) return html_response(std::move(outcome.page.text));
  return timed(request, "run handle request for: ", [&] { return handlereq(request, outcome.page); });
}

http::Response handlereq(const BrowserRequest& request, const Page& page, http::Headers extra_headers) {
  auto result = timed(request, "printing: ", [&] {
    const auto params = page_script_params(request.itemUri, page.uri, request.itemParams);
    return scripting::run_printer_script(request.itemContext, {request.itemUri, page.uri, page.text, params});
  });
  const auto* error = std::get_if<ScriptError>(&result);
  // If printer.lua fails, the browser still gets the page as it was before printing, under the
  // message.
  auto body = error ? text::add_colored_message("printer.lua error: " + error->text(), page.text)
                    : std::get<std::string>(std::move(result));
  return log_time_interval(request.itemContext, "making response",
                           [&] { return html_response(std::move(body), std::move(extra_headers)); });
}

bool automation_enabled(const session::RequestContext& context) {
  // The order matters: getState is not called while the state is unreadable. Any value other than
  // exactly "no" leaves automation on.
  return canReadState(context) &&
         state::getState(context, state::StateSet::character, "run automation scripts") != "no";
}

PageOutcome intercepted_page(const BrowserRequest& request, std::string_view placeholder) {
  // The presence of parameters decides the method, so a form sent without any fields still counts
  // as a POST.
  auto result = scripting::run_intercept_script(request.itemContext, request.itemUri, request_params(request),
                                                request.itemParams ? "POST" : "GET");
  if (const auto* error = std::get_if<ScriptError>(&result))
    return report_script_error("intercept.lua", *error, placeholder, error_uri());
  return {std::get<Page>(std::move(result))};
}

PageOutcome fetch_processed_page(const BrowserRequest& request) {
  const auto& context = request.itemContext;
  // Waiting here is what runs the deferred work of processpage, on this thread.
  return context.functions().processPageFunc(context, request.itemUri, request.itemParams).get();
}

}  // namespace wayhouse::server
