/*
 * Gathers query and form pairs into one list, whose order decides which of several equal names a
 * lookup finds.
 */
#include "server/browser_request.h"

namespace wayhouse::server {

base::TextPairs request_params(const BrowserRequest& request) {
  return page_script_params(request.itemUri, {}, request.itemParams);
}

base::TextPairs page_script_params(const text::Uri& requested, const text::Uri& retrieved,
                                   const text::PostParams& form) {
  base::TextPairs params;
  for (const auto& pairs : {getUriParams(requested), getUriParams(retrieved), form}) {
    // A source without parameters is skipped, and repeated names are all kept.
    if (pairs) params.insert(params.end(), pairs->begin(), pairs->end());
  }
  return params;
}

}  // namespace wayhouse::server
