#pragma once

#include <future>

#include "session/context.h"

// The road by which every request of a session reaches the game. Each function queues its request and returns at once;
// a failure of the fetch is thrown to whoever waits for it.
namespace wayhouse::zal {

using PendingFetch = session::PageFunctions::PendingFetch;

/// Sends the request on the context's connection, logs the answer and follows its redirects, whether or not anybody
/// waits. Unless its effect is none, the status request goes out right behind it and becomes the session's new
/// status; a redirect's follow-up has the same effect. A relative Location is followed with the session's cookie; from
/// an absolute one on, each request carries the cookie that the answer before it set, or else that request's.
PendingFetch fetchServerPage(const session::RequestContext& context, const text::Uri& uri,
                             const text::PostParams& params, session::StatusEffect effect);

/// The raw page fetch of main requests: it is noted in the download log and resets the status.
PendingFetch async_fetch_page(const session::RequestContext& context, const text::Uri& uri,
                              const text::PostParams& params);

/// The page function of chat requests: no script and no page-load row.
std::shared_future<session::PageOutcome> fetch_page_unprocessed(const session::RequestContext& context,
                                                                const text::Uri& uri, const text::PostParams& params);

}  // namespace wayhouse::zal
