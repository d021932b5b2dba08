#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lua/state.h"
#include "scripting/registration.h"
#include "scripting/script_error.h"
#include "session/context.h"

// An instance is a Lua state in which one script has been loaded and its top level has run.
namespace wayhouse::scripting {

struct Script {
  const char* file;  ///< Relative to the working directory.
  RunLevel level;
};

/// In an instance, the message handler for every call is at this stack index.
inline constexpr int traceback_handler_index = 1;

/// In an instance, this global holds what the script's top level returned.
inline constexpr const char* request_function_name = "wayhouse_stored_wrapped_function";

/// The error of a call that has just failed, with the traceback that the handler recorded. Needs protection.
ScriptError last_error(lua::LuaState lua);

/// What a script returned: strings and numbers as text, and any other value as none.
using ReturnedValues = std::vector<std::optional<std::string>>;
using RunResult = ScriptResult<ReturnedValues>;

/// Runs the action on an instance of the script, or returns the reason why none could be set up. Throws if the file
/// cannot be read.
///
/// While the state is readable, the instance is the session's own for that script, unless its level is `whenever`: runs
/// take turns on it, and it keeps the code of its set-up. Otherwise it is made for this run alone. Either way its host
/// functions act on this run's context. An instance whose action throws is closed.
RunResult get_lua_instance(const Script& script, const session::RequestContext& context,
                           const std::function<RunResult(lua::LuaState)>& action);

}  // namespace wayhouse::scripting
