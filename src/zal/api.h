#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session/context.h"
#include "text/json.h"

// The game's JSON API. An answer that is not JSON is shown on the console and thrown as ApiPageException.
namespace wayhouse::zal {

/// How we name ourselves to the API and to the action bar store, as the value of "for".
std::string clientName();

/// What to ask for the status, and what to make of the answer. A 503 is a busy game's, which has no character.
const text::Uri& statusUri();
session::SharedStatus readStatus(const http::FetchResult& answer);

/// Asks the game, past the cache.
session::SharedStatus getStatus(const session::RequestContext& context);

/// The status getter of every context: bound to the box that the session holds now, it asks the game only if that box
/// is empty.
session::StatusGetter cached_status_getter(const session::RequestContext& context);

/// The member "status" of the cached status.
text::JsonValue getCharStatusObj(const session::RequestContext& context);

struct InventoryCount {
  std::int64_t itemId;
  std::int64_t count;
};

/// From the cached status, in its order.
std::vector<InventoryCount> getInventoryCounts(const session::RequestContext& context);

/// Asks for an item's description and returns at once. The function waits for it, as often as it is called.
std::function<text::JsonValue()> getItemInfoObjUnchecked(std::int64_t item_id, const session::RequestContext& context);

}  // namespace wayhouse::zal
