/*
 * Serves the program's own pages, which find_custom_page selects by exact path. Some handlers
 * return finished HTML, while others pass a page on to handlereq. An unknown path gives a null
 * handler, which the caller has to test for before calling it.
 */
#include "server/custom_pages.h"

#include "base/errors.h"
#include "reports/logs_page.h"
#include "server/pipeline.h"
#include "server/responses.h"
#include "state/variables.h"

namespace wayhouse::server {
namespace {

http::Response clear_lua_script_cache_page(const BrowserRequest& request) {
  request.itemContext.sessionData().luaScriptCacheRef.exchange({});
  // The cache is the session's but the block is the server's, so this lifts what
  // block_lua_scripting set for all sessions.
  request.itemContext.server().luaBlockedRef = false;
  return html_response("Cleared Lua script cache.");
}

http::Response custom_logs_page(const BrowserRequest& request) {
  const auto params = request_params(request);
  return html_response(
      reports::make_logs_page(base::lookup(params, "which"), base::lookup(params, "pwd").value_or("")));
}

void change_setting(const session::RequestContext& context, const base::TextPairs& params) {
  const auto set = base::lookup(params, "stateset");
  const auto name = base::lookup(params, "name");
  const auto value = base::lookup(params, "value");
  // A missing value differs from an empty one: without the parameter nothing changes, while
  // "value=" removes the variable.
  if (!set || !name || !value) return;
  if (value->empty()) {
    state::unsetState(context, state::parseStateSet(*set), *name);
  } else {
    state::setState(context, state::parseStateSet(*set), *name, *value);
  }
}

http::Response custom_settings_page(const BrowserRequest& request) {
  const auto params = request_params(request);
  if (const auto action = base::lookup(params, "action")) {
    // Without an action the page is only shown; an unknown one throws before anything is written.
    if (*action != "set state") throw base::InternalError("Custom settings action not recognized: " + *action);
    change_setting(request.itemContext, params);
  }
  // The change is already made here, so whatever handlereq does with the page finds the new value.
  return handlereq(request, {"Empty page.", request.itemUri});
}

http::Response automation_script_page(const BrowserRequest& request) {
  // Tested before intercepted_page is called, so with automation disabled the request ends with
  // this message.
  if (!automation_enabled(request.itemContext)) {
    return html_response(
        "Automation is currently disabled (scripts are not allowed to download pages). Go to the wayhouse settings to "
        "change it.");
  }
  return handlereq(request, intercepted_page(request, "{ Wayhouse automation script. }").page);
}

}  // namespace

CustomPage find_custom_page(std::string_view path) {
  if (path == "/custom-clear-lua-script-cache") return clear_lua_script_cache_page;
  if (path == "/custom-logs") return custom_logs_page;
  if (path == "/custom-settings") return custom_settings_page;
  if (path == "/wayhouse-automation-script") return automation_script_page;
  return nullptr;
}

}  // namespace wayhouse::server
