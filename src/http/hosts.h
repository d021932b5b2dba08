#pragma once

#include <string>
#include <string_view>

#include "platform/environment.h"

// Every server that the program talks to. The defaults lead nowhere: the real hosts come from the environment.
namespace wayhouse::http {

struct Host {
  const char* variable;
  const char* default_url;

  /// Read anew at every call.
  std::string baseUrl() const { return platform::lookupEnvVar(variable).value_or(default_url); }

  /// `path` begins with "/".
  std::string url(std::string_view path) const {
    auto base = baseUrl();
    if (base.ends_with('/')) base.pop_back();
    return base.append(path);
  }
};

inline constexpr Host game_host{"WAYHOUSE_SERVER", "http://www.zal.invalid/"};
inline constexpr Host client_repo_host{"WAYHOUSE_CLIENT_REPO_URL", "http://client-repo.invalid"};
inline constexpr Host bot_host{"WAYHOUSE_BOT_URL", "http://bot.invalid"};
inline constexpr Host userscript_host{"WAYHOUSE_USERSCRIPT_URL", "http://userscripts.invalid"};
inline constexpr Host maker_host{"WAYHOUSE_MAKER_URL", "http://maker.invalid"};

}  // namespace wayhouse::http
