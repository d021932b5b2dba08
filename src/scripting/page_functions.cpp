/*
 * Lets a script build links to game pages and fetch those pages, either waiting for the result or
 * collecting it later. All three host functions read their arguments through read_arguments and
 * have the URL checked by parse_page_url. The two that submit also share run_submission, which
 * does the admission checks and the logging, and build_request, which turns method, URL and
 * parameters into a request. Bad arguments are refused by throwing a UserError.
 */
#include "base/errors.h"
#include "base/notation.h"
#include "scripting/host_functions.h"
#include "scripting/tables.h"
#include "session/text_logs.h"
#include "text/secrets.h"
#include "zal/getters.h"

namespace wayhouse::scripting {
namespace {

using session::lua_log_line;

// `caller` is the script's name for the function, which its messages carry.

struct Arguments {
  std::vector<std::string> texts;
  std::optional<base::TextPairs> params;
};

/// Reads `text_count` texts and then an optional parameter table.
Arguments read_arguments(LuaState lua, std::string_view caller, int text_count) {
  if (lua.gettop() < text_count) throw base::UserError(fmt::format("Not enough parameters to {}", caller));
  Arguments arguments;
  for (int index = 1; index <= text_count; ++index) {
    if (!lua.isstring(index)) throw base::UserError(fmt::format("Wrong parameters to {}", caller));
    arguments.texts.push_back(lua.tobytestring(index));
  }
  // The table follows the texts: index 2 for make_href, 3 for the submitting functions. A missing
  // or nil table leaves `params` unset, which is not the same as an empty table: build_request
  // refuses a POST without a table but accepts one whose table is empty.
  const int table = text_count + 1;
  if (lua.gettop() < table || lua.isnil(table)) return arguments;
  if (!lua.istable(table)) throw base::UserError(fmt::format("{} parameter {} is not a table", caller, table));
  arguments.params = read_params_table(lua, table);
  return arguments;
}

/// The URL of a game page: a path from the root, and no query, since parameters come as a table.
text::Uri parse_page_url(std::string_view caller, std::string_view url) {
  auto uri = text::parseUri(url);
  if (uri && uri->path.starts_with('/') && uri->query.empty()) return *std::move(uri);
  // A URL that did not parse is quoted from the raw text, so passwords are masked before it gets
  // into the message.
  const auto shown = uri ? fmt::format("{}", *uri) : base::show(text::maskPasswords(url));
  throw base::UserError(fmt::format("{} error: unknown url {}", caller, shown));
}

// The question mark is part of the stored query. Only the path of `page` is carried over.
text::Uri with_query(const text::Uri& page, const base::TextPairs& params) {
  return {.path = page.path, .query = '?' + text::encodeQuery(params)};
}

struct PageRequest {
  text::Uri uri;  ///< Without a host, so that it goes to the game whatever the script named.
  text::PostParams form;
};

PageRequest build_request(std::string_view caller, const Arguments& arguments) {
  const auto& method = arguments.texts[0];
  const auto& params = arguments.params;
  const text::Uri page{.path = parse_page_url(caller, arguments.texts[1]).path};
  // For GET the parameters go into the query and the form stays empty; for POST they become the
  // form. Callers tell the two methods apart by whether `form` is set.
  if (method == "GET") return {params ? with_query(page, *params) : page, std::nullopt};
  if (method != "POST") {
    throw base::UserError(
        fmt::format("{} error: unknown method {}, should be GET or POST", caller, base::show(method)));
  }
  if (!params) throw base::UserError(fmt::format("{} error: parameters Nothing not recognized.", caller));
  return {page, params};
}

/// What the two ways of submitting share. `submit` gets the arguments and the log label of their method.
auto run_submission(const RequestContext& context, LuaState lua, const std::string& caller, auto submit) {
  lua_log_line(context, fmt::format("> {}_func", caller));
  // Both admission steps come before the arguments are read, so a blocked script gets this error
  // even if its arguments are wrong too.
  if (context.server().luaBlockedRef) throw base::UserError("Scripted file downloads blocked.");
  context.server().stopping.admit_script_page();
  const auto arguments = read_arguments(lua, caller, 2);
  return lua_log_line(context, caller, [&] {
    // read_arguments has guaranteed two texts, so the method at index 0 exists. The label becomes,
    // for example, "submit_page GET".
    return lua_log_line(context, caller + " results",
                        [&] { return submit(arguments, caller + ' ' + arguments.texts[0]); });
  });
}

// The returned count has to equal the number of pushes; the script receives the text first, then
// the URL.
int push_page(LuaState lua, const session::Page& page) {
  lua.pushstring(page.text);
  lua.pushstring(text::uriText(page.uri));
  return 2;
}

}  // namespace

int make_href(const RequestContext& /*context*/, LuaState lua) {
  const auto [texts, params] = read_arguments(lua, "make_href", 1);
  const auto page = parse_page_url("make_href", texts[0]);
  lua.pushstring(text::uriText(params ? with_query(page, *params) : page));
  return 1;
}

int submit_page_func(const RequestContext& context, LuaState lua) {
  const std::string caller = "submit_page";
  const auto page = run_submission(context, lua, caller, [&](const Arguments& arguments, const std::string& label) {
    return lua_log_line(context, label, [&] {
      const auto request = build_request(caller, arguments);
      const auto url = text::uriText(request.uri);
      return request.form ? zal::postPageProcessed(url, *request.form, context) : zal::getPageProcessed(url, context);
    });
  });
  lua_log_line(context, fmt::format("< submit_page_func {}", page.uri));
  return push_page(lua, page);
}

int async_submit_page_func(const RequestContext& context, LuaState lua) {
  const std::string caller = "async_submit_page";
  auto pending = run_submission(context, lua, caller, [&](const Arguments& arguments, const std::string& label) {
    // The request is built during the call itself, so a wrong method or URL fails here and not
    // when the script collects the page.
    const auto request = lua_log_line(context, label, [&] { return build_request(caller, arguments); });
    auto outcome = context.functions().processPageFunc(context, request.uri, request.form);
    // The page is processed and logged whether or not the script ever collects it.
    context.server().tasks.start([outcome] { outcome.wait(); });
    return outcome;
  });
  lua_log_line(context, "< async_submit_page_func requested");
  // The script gets this function as its result, and calling it waits for the page. It holds its
  // own copy of the context, because a cached instance has its context overwritten at the start of
  // each run, while the callback must keep to the run that made it.
  push_raw_function(lua, "async_submit_page_callback", [context, pending = std::move(pending)](LuaState collector) {
    const auto& page = pending.get().page;
    lua_log_line(context, fmt::format("< async_submit_page_func result {}", page.uri));
    return push_page(collector, page);
  });
  return 1;
}

}  // namespace wayhouse::scripting
