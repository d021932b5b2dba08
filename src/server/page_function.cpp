/*
 * Fetches a game page, runs process-page.lua over it, queues its log row, and loads the session
 * state that requests work with. processpage builds a PageLoad, whose construction notes the
 * state, reserves the row and starts the fetch; the rest is deferred to the first thread that
 * waits for the future. From there on, script errors and exceptions both come back as error pages.
 * loadstate puts these page functions into a context, so pages asked for through that context's
 * functions take this path.
 */
#include "server/page_function.h"

#include "base/errors.h"
#include "scripting/entry_points.h"
#include "server/browser_request.h"
#include "session/page_load_log.h"
#include "session/text_logs.h"
#include "state/loading.h"
#include "text/html.h"
#include "zal/api.h"
#include "zal/page_fetch.h"

namespace wayhouse::server {
namespace {

using session::PageOutcome;
using session::RequestContext;

/// Where the state cannot be read now, as after a failed load, the row carries the state last known.
std::shared_ptr<const session::LoadedState> state_snapshot(const RequestContext& context) {
  return context.sessionData().stateRef.current();
}

/// One page, from its request until its row has been queued.
class PageLoad : public std::enable_shared_from_this<PageLoad> {
 public:
  // Runs in the caller of processpage, before any future exists. An exception from here therefore
  // leaves processpage itself and is not made into an error page.
  PageLoad(RequestContext context, text::Uri uri, text::PostParams params)
      : context_(std::move(context)),
        uri_(std::move(uri)),
        params_(std::move(params)),
        state_before_(state_snapshot(context_)),
        row_(context_.server().pageRows.reserve(context_.connection().sessionId.value_or(""), state_before_)),
        fetch_(context_.functions().fetchPageFunc(context_, uri_, params_)) {}

  // If process throws before it has started log, no row is queued for this page.
  PageOutcome outcome() {
    try {
      return process();
    } catch (const std::exception& error) {
      base::console_line("Exception while processing page[{}]: {}", uri_, error.what());
      return error_page(fmt::format("process-page.lua exception: {}", error.what()), "{ Wayhouse page processing. }",
                        error_uri());
    }
  }

 private:
  PageOutcome process() {
    // Waits here so that the time of the fetch is logged apart from that of the script. The later
    // calls of get read the same result.
    log_time_interval(context_, fmt::format("fetchpage: {}", uri_), [&] { fetch_.get(); });
    const auto& page = fetch_.get();
    auto result = log_time_interval(context_, fmt::format("processing: {}", uri_), [&] {
      return scripting::run_process_page_script(
          context_, {uri_, page.uri, *page.body, page_script_params(uri_, page.uri, params_)});
    });
    // Taken once the script has returned, so that the row can show what changed while it ran. It
    // has to be set before log is started, since log reads it and may run on another thread.
    state_after_ = state_snapshot(context_);
    context_.server().stopping.count_page_progress();
    // The captured pointer keeps the PageLoad alive after processpage's function has let go of it.
    // Logging starts before the result is examined, so a page whose script reported an error gets
    // its row too.
    context_.server().tasks.start([self = shared_from_this()] { self->log(); });

    if (const auto* error = std::get_if<scripting::ScriptError>(&result)) {
      base::console_line("Error processing page[{}]: {}", uri_, error->text());
      return error_page("process-page.lua error: " + error->text(), *page.body, page.uri);
    }
    return {{std::get<std::string>(std::move(result)), page.uri}};
  }

  void log() {
    const auto& page = fetch_.get();
    session::LogItem row{.logTime = time_,
                         .logStatusBefore = page.statusBefore(),
                         .logStatusAfter = page.statusAfter(),
                         .logStateBefore = state_before_,
                         .logStateAfter = state_after_,
                         .logRequestedUrl = uri_,
                         .logParameters = params_,
                         .logRetrievedUrl = page.uri,
                         .logPageText = page.body};
    // The queued function owns its context and row and so does not depend on this PageLoad still
    // being there.
    row_.queue([context = context_, row = std::move(row)] {
      if (const auto left_out = log_page_load(context, row)) {
        base::console_line("processpage logging error: {}", left_out->what());
      }
    });
  }

  const RequestContext context_;
  const text::Uri uri_;
  const text::PostParams params_;

  // In the order in which they have to be taken: all that is "before" comes before the request goes out.
  const base::UtcTime time_ = base::now();
  const std::shared_ptr<const session::LoadedState> state_before_;
  session::PageRows::Place row_;
  const zal::PendingFetch fetch_;
  std::shared_ptr<const session::LoadedState> state_after_;
};

constexpr session::PageFunctions main_functions{processpage, zal::async_fetch_page, zal::fetchServerPage,
                                                zal::cached_status_getter};

}  // namespace

std::shared_future<PageOutcome> processpage(const RequestContext& context, const text::Uri& uri,
                                            const text::PostParams& params) {
  // The work lets go of the page load itself: a script may keep the future, and with it this function, for ever.
  return std::async(std::launch::deferred, [load = std::make_shared<PageLoad>(context, uri, params)]() mutable {
    // A deferred function runs at most once, so no second call can meet the emptied pointer.
    return std::exchange(load, nullptr)->outcome();
  });
}

// Works on its own copy of the context. The state counts as readable only after both steps have
// succeeded; an exception in either is reported and leaves the flag false.
RequestContext loadstate(RequestContext context) {
  context.pageFunctions = &main_functions;
  context.stateReadable = false;
  try {
    refreshApiStatus(context);
    state::loadStateFromDB(context);
    context.stateReadable = true;
  } catch (const std::exception& error) {
    base::console_line("loadstate exception: {}", error.what());
  }
  return context;
}

PageOutcome error_page(std::string_view message, std::string_view page, text::Uri uri) {
  return {.page = {text::add_colored_message(message, page), std::move(uri)}, .isErrorPage = true};
}

}  // namespace wayhouse::server
