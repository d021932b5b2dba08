#pragma once

#include <string_view>

#include "server/request_item.h"

namespace wayhouse::server {

/// One of the proxy's own pages. It needs a readable state, and the caller has to have checked the request's `pwd`.
using CustomPage = http::Response (*)(const RequestItem&);

/// Null for any other path.
CustomPage find_custom_page(std::string_view path);

}  // namespace wayhouse::server
