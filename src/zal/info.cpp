#include "zal/info.h"

#include "base/notation_reader.h"
#include "text/regex.h"
#include "zal/getters.h"

namespace wayhouse::zal {

std::optional<base::WholeNumber> lookupPlayerId(const std::string& name, const session::RequestContext& context) {
  static const text::Regex player_link(R"re(<a target=mainpane href="showplayer.php\?who=([0-9]+)">)re");
  const auto query = text::encodeQuery({{"pwd", getApiInfo(context).apiPwd()}, {"graf", "/whois " + name}});
  const auto link = text::onlyMatch(player_link, *rawGetApiPage("/submitnewchat.php?" + query, context));
  if (!link) return std::nullopt;
  return base::maybeRead<base::WholeNumber>(link->front());
}

std::string getCharpaneText(const session::RequestContext& context) { return *rawGetApiPage("/charpane.php", context); }

}  // namespace wayhouse::zal
