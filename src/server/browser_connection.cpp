/*
 * Takes one browser connection from an accepted socket to a closed stream. handle_connection
 * registers the connection and waits for input, then serve reads the request and answers it,
 * either itself or through respond, which builds the BrowserRequest and picks the chat or the main
 * path. Main requests share one lock and one log depth, so they are handled one at a time while
 * chat runs beside them. begin_serving has to come after the read and before the answer, because
 * until then the connection may be closed to make room.
 */
#include "server/browser_connection.h"

#include <system_error>

#include "base/notation.h"
#include "base/version.h"
#include "http/browser_side.h"
#include "platform/environment.h"
#include "server/chat.h"
#include "server/dispatch.h"
#include "server/responses.h"

namespace wayhouse::server {
namespace {

http::Response text_response(http::StatusCode status, std::string body) {
  return make_response(status, standard_headers("text/plain"), std::move(body));
}

/// A target such as "//page.php" means the page, not a host of that name.
text::Uri without_extra_slashes(const text::Uri& uri) {
  if (!uri.authority) return uri;
  // "//page.php" was parsed with page.php as its authority; cut to "/page.php" and parsed again,
  // it is a path. A target with a scheme does not begin with slashes and keeps its text.
  auto target = text::uriText(uri);
  while (target.starts_with("//")) target.erase(0, 1);
  return text::mkUri(target);
}

std::string upstream_user_agent(const std::optional<std::string>& browser) {
  auto agent =
      fmt::format("{} ({}{})", base::wayhouseUserAgent, platform::platform_name, browser ? ' ' + *browser : "");
  // A browser that names both Safari and Chrome keeps its text as it is.
  if (base::contains(agent, "Safari") && !base::contains(agent, "Chrome"))
    agent += " NginxSafariBugWorkaround/1.0 (Faking Chrome/version)";
  return agent;
}

BrowserRequest make_browser_request(Services& services, const http::Request& request) {
  BrowserRequest item{without_extra_slashes(request.uri), std::nullopt, {}};
  if (!request.body.empty()) item.itemParams = text::decodeForm(request.body);

  const bool chat = is_chat_path(item.itemUri);
  auto& context = item.itemContext;
  auto* log_channel = &services.resources.logWriter;
  context.logChannels = {.logChan = chat ? nullptr : log_channel, .httpLogChan = log_channel};
  // Chat does not take the turn lock, so it counts its depth separately; on the shared counter it
  // would disturb the nesting of a main request in progress.
  context.requestResources.logDepthRef = chat ? std::make_shared<std::atomic<int>>() : services.main_log_depth;
  context.requestResources.server = &services.resources;
  services.sessions.attach(context, base::lookup(request.headers, "Cookie"),
                           upstream_user_agent(base::lookup(request.headers, "User-Agent")),
                           chat ? Lane::chat : Lane::main);
  return item;
}

http::Response request_worker(Services& services, const BrowserRequest& request) {
  // The lock comes before the reset, since the counter may still be in use by the main request
  // that holds the turn. The turn ends once the response is made: it is sent without the lock, so
  // a slow browser does not hold up the next request.
  const std::scoped_lock turn(services.main_request_turn);
  *services.main_log_depth = 0;
  log_retrieved_file(request.itemContext, base::show(fmt::format("proxy:{}", request.itemUri)), request.itemParams);
  log_request_time(request.itemContext, "request", request.itemUri);
  return timed(request, "creating response for: ", [&] { return proxy_handler(services, request); });
}

http::Response respond(Services& services, const http::Request& request) {
  const auto& query = request.uri.query;
  // Drops the question mark from the query. An empty query has to start at 0, because substr(1) on
  // it would throw. The turn lasts until the response is made, so it covers decoding the form too.
  const auto turn = services.large_forms.enter(std::string_view(query).substr(query.empty() ? 0 : 1), request.body);
  try {
    // Finding the session reads the environment, which may be wrong: that is for the player to see, too.
    const auto item = make_browser_request(services, request);
    return is_chat_path(item.itemUri) ? chat_handler(item) : request_worker(services, item);
  } catch (const std::exception& error) {
    return text_response(500, fmt::format("Error:\n\n{}", error.what()));
  }
}

void update_data_files_if_due(Services& services) {
  if (!gamedata::DataFileUpdater::may_be_due(base::now())) return;
  // The chore keeps a reference, so the data files have to outlive it.
  services.chores.start([&data_files = services.data_files] { data_files.update_data_files(); });
}

void serve(Services& services, http::PlainConnection& browser, BrowserConnections::Open& connection) {
  const auto finish = [&](const std::optional<http::Response>& response) {
    if (response) http::sendHTTPResponse(browser, *response);
    http::closeHTTPStream(browser, services.resources.httpOptions.close_limit);
  };
  // Sampled once, before the read that may block: a request that began during loading gets the 503
  // even if loading ends meanwhile.
  const bool loading = !services.data_files_loaded;
  std::optional<http::Request> request;
  try {
    request = http::receiveHTTP(browser);
  } catch (const http::ConnectionError& error) {
    // A read that was cut off to make room for others is expected, so it is not reported.
    if (!loading && !connection.closed_for_room()) base::console_line("recverror {}", error.what());
  }
  // False means that the connection was closed to make room, so there is nobody to answer. It is
  // called after a failed read too, which then only closes the stream.
  if (!connection.begin_serving()) return;

  if (loading) {
    finish(text_response(503, "Error: Wayhouse is still loading data files. Try again in a minute."));
  } else if (!request) {
    finish(std::nullopt);
  } else if (request->uri.path == "/wayhouse-test") {
    finish(text_response(200, "Wayhouse is alive."));
  } else {
    finish(respond(services, *request));
    // This follows the answer, so the page does not wait for it, and chat requests do not trigger
    // it.
    if (!is_chat_path(without_extra_slashes(request->uri))) update_data_files_if_due(services);
  }
}

/// Browsers open connections in advance. One that is still unused must not hold up the end of the program.
bool request_begins(const Services& services, BrowserConnections::Open& connection) {
  if (connection.await_request(services.resources.httpOptions.silence_limit, services.stop_requested)) return true;
  // The wait also fails when the program stops or the connection is closed for room; only a real
  // timeout is reported.
  if (!services.stop_requested.wait({}) && !connection.closed_for_room())
    base::console_line("recverror {}", http::ConnectionError::misc("timed out").what());
  return false;
}

}  // namespace

void handle_connection(Services& services, platform::Socket socket, std::uint64_t arrival) {
  const auto& options = services.resources.httpOptions;
  try {
    http::PlainConnection browser(std::move(socket), options.silence_limit);
    // This refers to the socket inside browser, so it is declared after it and destroyed before
    // it.
    auto connection = services.browsers.open(browser.socket(), arrival);
    if (!request_begins(services, connection)) return;
    serve(services, browser, connection);
  } catch (const std::system_error& error) {
    // This has to precede the handler for std::exception, its base class, which would otherwise
    // catch it.
    base::console_line("proxyError IO: {}", error.what());
  } catch (const std::exception& error) {
    base::console_line("proxyError Some: {}", error.what());
  }
}

}  // namespace wayhouse::server
