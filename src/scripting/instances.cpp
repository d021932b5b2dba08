#include "scripting/instances.h"

#include "base/console.h"
#include "base/fair_mutex.h"
#include "platform/files.h"
#include "session/text_logs.h"

namespace wayhouse::scripting {

struct Instance {
  /// What the host functions act on. It outlives the state, whose finalizers may call them.
  std::unique_ptr<session::RequestContext> context;
  lua::OwnedState state{};
};

struct CachedScript {
  explicit CachedScript(Instance ready) : instance(std::move(ready)) {}

  /// Empty once a run has thrown.
  base::Guarded<std::optional<Instance>, base::FairMutex> instance;
};

namespace {

using lua::LuaState;
using session::RequestContext;
using Action = std::function<RunResult(LuaState)>;

// With a plain assignment, a script that forbids new globals would make the handler fail and lose its own message.
constexpr const char* traceback_handler_source = R"(local dtb, rawset, globals = debug.traceback, rawset, _G
    return function(e) rawset(globals, "wayhouse_debug_traceback", dtb("", 2)) return e end)";

/// Leaves the handler and then the script's chunk, or Lua's message, on the stack. Returns the status of the load.
int load_script(LuaState lua, const Script& script, const RequestContext& context) {
  const auto source = platform::read_file(script.file);
  lua.protect([&] {
    lua.openlibs();
    register_functions(context, lua, script.level);
  });
  lua.loadstring(traceback_handler_source);
  lua.pcall(0, 1, 0);
  return lua.loadstring(source);
}

ScriptError report_load_failure(LuaState lua, const Script& script, int status) {
  const auto message = lua.error_message();
  base::console_line("luaload error!\nluaload error, top = {}\nluaload error: {}", lua.gettop(), message);
  return {fmt::format("error {} loading code ({}):\n{}", status, script.file, message)};
}

/// Runs the script's top level and stores what it returns.
std::optional<ScriptError> run_top_level(LuaState lua, const Script& script, const RequestContext& context) {
  const int status = log_time_interval(context, fmt::format("do lua loading code: {}", script.file),
                                       [&] { return lua.pcall(0, lua::multret, traceback_handler_index); });
  std::optional<ScriptError> error;
  lua.protect([&] {
    if (status != 0) {
      error = last_error(lua);
      base::console_line("lua error!\nlua error, top = {}\nlua error: {}\ntraceback: {}", lua.gettop(), error->message,
                         error->traceback);
    } else if (lua.gettop() == traceback_handler_index) {
      error = ScriptError{"the script must return a function"};
    } else {
      lua.setglobal(request_function_name);
    }
  });
  if (error) error->message.insert(0, fmt::format("error running loading code ({}):\n", script.file));
  return error;
}

ScriptResult<Instance> setup_lua_instance(const Script& script, const RequestContext& context) {
  const auto label = fmt::format("setup lua instance: {}|{}", script.file, level_name(script.level));
  return log_time_interval(context, label, [&]() -> ScriptResult<Instance> {
    Instance instance{std::make_unique<RequestContext>(context)};
    const auto lua = instance.state.get();
    const int status = log_time_interval(context, fmt::format("setup lua: {}", script.file),
                                         [&] { return load_script(lua, script, *instance.context); });
    if (status != 0) return report_load_failure(lua, script, status);
    if (auto error = run_top_level(lua, script, context)) return *std::move(error);
    return instance;
  });
}

RunResult run_on_fresh_instance(const Script& script, const RequestContext& context, const Action& action) {
  auto setup = setup_lua_instance(script, context);
  if (const auto* error = std::get_if<ScriptError>(&setup)) return *error;
  auto& state = std::get<Instance>(setup).state;
  auto result = action(state.get());
  log_time_interval(context, "close lua", [&] { state.close(); });
  return result;
}

/// None if an earlier run has left the entry without an instance.
std::optional<RunResult> run_in_turn(CachedScript& entry, const RequestContext& context, const Action& action) {
  const auto instance = entry.instance.lock();
  if (!*instance) return std::nullopt;
  *(*instance)->context = context;
  try {
    return action((*instance)->state.get());
  } catch (const std::exception&) {
    instance->reset();
    throw;
  }
}

RunResult run_on_cached_instance(const Script& script, const RequestContext& context, const Action& action) {
  auto& cache = context.sessionData().luaScriptCacheRef;
  for (auto entry = (*cache.lock())[script.file];;) {
    if (entry) {
      if (auto result = run_in_turn(*entry, context, action)) return *std::move(result);
    }
    auto setup = setup_lua_instance(script, context);
    if (const auto* error = std::get_if<ScriptError>(&setup)) return *error;
    entry = std::make_shared<CachedScript>(std::get<Instance>(std::move(setup)));
    // Closing an instance runs its finalizers, so the one that this replaces is let go outside the lock.
    const auto replaced = std::exchange((*cache.lock())[script.file], entry);
  }
}

}  // namespace

ScriptError last_error(LuaState lua) {
  auto message = lua.error_message();
  lua.getglobal("wayhouse_debug_traceback");
  auto traceback = lua.tostring(-1);
  lua.pop(1);
  return {std::move(message), std::move(traceback)};
}

RunResult get_lua_instance(const Script& script, const RequestContext& context, const Action& action) {
  if (script.level == RunLevel::whenever || !canReadState(context))
    return run_on_fresh_instance(script, context, action);
  return run_on_cached_instance(script, context, action);
}

}  // namespace wayhouse::scripting
