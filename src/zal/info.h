#pragma once

#include <optional>
#include <string>

#include "base/numbers.h"
#include "session/context.h"

// Small questions to the game, which no script sees and no page-load row records.
namespace wayhouse::zal {

/// Asks "/whois" in chat. None unless the answer names exactly one player.
std::optional<base::WholeNumber> lookupPlayerId(const std::string& name, const session::RequestContext& context);

std::string getCharpaneText(const session::RequestContext& context);

}  // namespace wayhouse::zal
