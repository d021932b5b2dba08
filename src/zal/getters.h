#pragma once

#include <functional>
#include <string>

#include "session/context.h"

// Fetching by URL text, through the context's page functions. All but getPageUnchecked wait for the answer.
namespace wayhouse::zal {

/// A page as the player would get it. An error page is returned like any other.
session::Page getPageProcessed(const std::string& url, const session::RequestContext& context);
session::Page postPageProcessed(const std::string& url, const base::TextPairs& params,
                                const session::RequestContext& context);

/// The body, if it came from the path that was asked for. Throws NotLoggedInException if it came from the login or the
/// maintenance page, and UrlMismatchException if from any other. The raw getters below all check this.
base::SharedText checkedBody(const text::Uri& requested, const http::FetchResult& result);

/// These two also throw for a status outside 200 to 299.
base::SharedText rawGetPage(const std::string& url, const session::RequestContext& context);
base::SharedText rawPostPage(const std::string& url, const base::TextPairs& params,
                             const session::RequestContext& context);

/// For a request that leaves the character's status as it is.
base::SharedText rawGetApiPage(const std::string& url, const session::RequestContext& context);

/// Starts rawGetApiPage. The function that it returns waits for the answer, as often as it is called.
std::function<base::SharedText()> getPageUnchecked(const std::string& url, const session::RequestContext& context);

}  // namespace wayhouse::zal
