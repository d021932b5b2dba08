#pragma once

#include <string_view>

#include "lua/state.h"
#include "session/context.h"

namespace wayhouse::scripting {

/// When a script runs, which decides what it may do.
enum class RunLevel { automate, intercept, printer, process, whenever };

std::string_view level_name(RunLevel level);

/// Makes the host functions of the level globals of the state. They act on this very context, as it is at
/// each call, so it has to outlive the state. Its os.execute, whatever the level, lets a stop signal through while the
/// command runs.
void register_functions(const session::RequestContext& context, lua::LuaState lua, RunLevel level);

}  // namespace wayhouse::scripting
