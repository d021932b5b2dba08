/*
 * Answers chat requests and lets scripts replace what the game's server says. chat_handler
 * installs the chat page functions before anything is fetched; chat_answer then offers a submitted
 * message to one script and a polled page to another.
 */
#include "server/chat.h"

#include "scripting/entry_points.h"
#include "server/pipeline.h"
#include "server/responses.h"
#include "zal/api.h"
#include "zal/page_fetch.h"

namespace wayhouse::server {
namespace {

constexpr std::string_view poll_path = "/newchatmessages.php";
constexpr std::string_view submit_path = "/submitnewchat.php";

zal::PendingFetch fetch_keeping_status(const session::RequestContext& context, const text::Uri& uri,
                                       const text::PostParams& params) {
  // Chat may run in the middle of a main request, so its fetches are made to have no effect on the
  // status.
  return zal::fetchServerPage(context, uri, params, session::StatusEffect::none);
}

constexpr session::PageFunctions chat_functions{zal::fetch_page_unprocessed, fetch_keeping_status, zal::fetchServerPage,
                                                zal::cached_status_getter};

std::string text_or(scripting::ScriptResult<std::string> result, std::string_view script, const std::string& fallback) {
  if (const auto* error = std::get_if<scripting::ScriptError>(&result)) {
    base::console_line("{} error: {}", script, error->text());
    return fallback;
  }
  return std::get<std::string>(std::move(result));
}

std::string chat_answer(const BrowserRequest& request) {
  const auto& [uri, form, context] = request;
  if (uri.path == submit_path) {
    auto own_answer = text_or(scripting::run_sendchat_script(context, uri, request_params(request)), "sendchat", "");
    // An empty answer, also the fallback after a script error, sends the message on to the server;
    // any other is the whole reply and nothing is fetched.
    if (!own_answer.empty()) return own_answer;
  }
  const auto page = fetch_processed_page(request).page;
  if (uri.path != poll_path) return page.text;
  return text_or(
      scripting::run_chat_script(context, {uri, page.uri, page.text, page_script_params(uri, page.uri, form)}), "chat",
      page.text);
}

}  // namespace

bool is_chat_path(const text::Uri& uri) {
  return uri.path == poll_path || uri.path == submit_path || uri.path == "/favicon.ico";
}

http::Response chat_handler(BrowserRequest request) {
  // The request is this function's own copy, and chat_functions has static lifetime, so the
  // pointer stays valid.
  request.itemContext.pageFunctions = &chat_functions;
  return headers_response(chat_answer(request), standard_headers("application/json"));
}

}  // namespace wayhouse::server
