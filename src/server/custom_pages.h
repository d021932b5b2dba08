#pragma once

#include <string_view>

#include "server/browser_request.h"

namespace wayhouse::server {

/// One of the proxy's own pages. It needs a readable state, and the caller has to have checked the request's `pwd`.
using CustomPage = http::Response (*)(const BrowserRequest&);

/// Null for any other path.
CustomPage find_custom_page(std::string_view path);

}  // namespace wayhouse::server
