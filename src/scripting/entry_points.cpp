/*
 * Runs a script's stored function with one table of strings and turns what comes back into text, a
 * page or a ScriptError. Each entry point fills in a Call; run_lua_code passes it to
 * get_lua_instance with call_request_function as the action, which pushes function and table,
 * makes the call and copies the results out as strings. The number and presence of the results are
 * checked once, in run_lua_code, and its callers dereference them on the strength of that. The
 * traceback handler stays at the bottom of the Lua stack, and what lies above it belongs to the
 * current run.
 */
#include "scripting/entry_points.h"

#include <algorithm>

#include "base/console.h"
#include "base/notation.h"
#include "lua/stack_value.h"
#include "scripting/instances.h"
#include "scripting/tables.h"
#include "session/text_logs.h"

namespace wayhouse::scripting {
namespace {

using lua::LuaState;
using session::RequestContext;

/// One run of a script: the fields of its parameter table, and what it has to return.
struct Call {
  Script script;
  std::string_view role;  ///< How the message for a wrong result names it.
  base::TextPairs fields;
  std::string_view page_text{};
  // Compared for equality, so a script that returns extra values fails just like one that returns
  // too few.
  std::size_t result_count = 1;
};

// Leaves the handler alone at index 1: with a top of 4, three values are popped. A cached instance
// is used again, so popping the handler too would break its later calls.
void clear_stack(LuaState lua) { lua.pop(lua.gettop() - traceback_handler_index); }

// Leaves the function and then its table on top of the handler, the layout that a pcall with one
// argument expects. Values left over from before are reported and dropped, but do not stop the
// run.
void push_function_and_table(LuaState lua, const Call& call) {
  if (lua.gettop() > traceback_handler_index) base::console_line("Warning: Lua top is {}", lua.gettop());
  clear_stack(lua);
  lua.getglobal(request_function_name);
  push_string_table(lua, call.fields);
  lua.pushstring("text");
  lua.pushstring(call.page_text);
  // Key and value are the top two slots, which puts the table at -3. As this comes after the
  // fields, the page text would win over a field that was also named "text".
  lua.settable(-3);
}

ScriptError running_error(const Call& call, ScriptError error) {
  error.message.insert(0, fmt::format("error running code ({}):\n", call.script.file));
  return error;
}

// Must run before the stack is cleared, since both the error message and the results are still on
// it. On success the results start right above the handler, so two of them sit at indexes 2 and 3;
// if the script returned nothing, the loop does not run and the list is empty.
RunResult read_outcome(LuaState lua, const Call& call, int status) {
  if (status != 0) {
    auto error = last_error(lua);
    base::console_line("lua-call error!\nlua-call error, top = {}\nlua-call error: {}\ncall-traceback: {}",
                       lua.gettop(), error.message, error.traceback);
    return running_error(call, std::move(error));
  }
  ReturnedValues values;
  for (int index = traceback_handler_index + 1; index <= lua.gettop(); ++index)
    values.push_back(lua::peek<std::string>(lua, index));
  return values;
}

RunResult call_request_function(const RequestContext& context, LuaState lua, const Call& call) {
  // Logs just the length of the parameters, not their content.
  lua_log_line(context, fmt::format("run_lua_code:{} [{}, param length {}, no text]", call.script.file,
                                    base::show(base::lookup(call.fields, "path")),
                                    base::lookup(call.fields, "raw_input_params").value_or("").size()));
  log_time_interval(context, "prepare for lua code", [&] { lua.protect([&] { push_function_and_table(lua, call); }); });
  const int status = log_time_interval(context, fmt::format("run lua code: {}", call.script.file),
                                       [&] { return lua.pcall(1, lua::multret, traceback_handler_index); });
  // The results are copied into C++ strings before clear_stack pops them, and the emptied stack is
  // what the next run on a cached instance finds.
  return log_time_interval(context, "retrieving results", [&] {
    RunResult outcome;
    lua.protect([&] { outcome = read_outcome(lua, call, status); });
    clear_stack(lua);
    return outcome;
  });
}

/// On success there are exactly the call's number of values, all present.
RunResult run_lua_code(const RequestContext& context, const Call& call) {
  try {
    auto result =
        get_lua_instance(call.script, context, [&](LuaState lua) { return call_request_function(context, lua, call); });
    const auto* values = std::get_if<ReturnedValues>(&result);
    // A script that ends without a return gives 0 values where 1 is wanted, and one that returns a
    // table gives a single empty value; both are turned into errors here. A ScriptError from the
    // set-up or the call leaves `values` null and passes through unchanged.
    if (values &&
        (values->size() != call.result_count || std::count(values->begin(), values->end(), std::nullopt) > 0)) {
      return ScriptError{fmt::format("Lua {} call error, return values = {}", call.role, base::show(*values))};
    }
    return result;
  } catch (const lua::LuaError& error) {
    // A finalizer of the script's has failed while we were using its state.
    return running_error(call, {error.what()});
  }
}

ScriptResult<std::string> run_for_text(const RequestContext& context, const Call& call) {
  auto result = run_lua_code(context, call);
  if (const auto* error = std::get_if<ScriptError>(&result)) return *error;
  // Taking the front and dereferencing it relies on run_lua_code having checked the values, and on
  // a result_count of at least 1.
  return *std::move(std::get<ReturnedValues>(result).front());
}

ScriptResult<std::string> run_over_page(const RequestContext& context, Script script, std::string_view role,
                                        const PageInput& page) {
  // Filled by position, so the order has to follow the members of Call. The default result_count
  // of 1 stays in force.
  return run_for_text(context, {script,
                                role,
                                {{"path", page.retrieved.path},
                                 {"query", page.retrieved.query},
                                 {"raw_input_params", base::show(page.params)},
                                 {"requestpath", page.requested.path},
                                 {"requestquery", page.requested.query}},
                                page.text});
}

}  // namespace

ScriptResult<std::string> run_process_page_script(const RequestContext& context, const PageInput& page) {
  return run_over_page(context, {"scripts/process-page.lua", RunLevel::process}, "process", page);
}

ScriptResult<std::string> run_automate_script(const RequestContext& context, const PageInput& page) {
  return run_over_page(context, {"scripts/automate.lua", RunLevel::automate}, "automate", page);
}

ScriptResult<std::string> run_printer_script(const RequestContext& context, const PageInput& page) {
  return run_over_page(context, {"scripts/printer.lua", RunLevel::printer}, "printer", page);
}

ScriptResult<std::string> run_chat_script(const RequestContext& context, const PageInput& page) {
  return run_over_page(context, {"scripts/chat.lua", RunLevel::whenever}, "chat", page);
}

ScriptResult<std::string> run_sendchat_script(const RequestContext& context, const text::Uri& requested,
                                              const base::TextPairs& params) {
  // There is no page here, so the script finds an empty string under "text" rather than nil.
  return run_for_text(context, {.script = {"scripts/sendchat.lua", RunLevel::whenever},
                                .role = "chat",
                                .fields = {{"raw_input_params", base::show(params)},
                                           {"requestpath", requested.path},
                                           {"requestquery", requested.query}}});
}

ScriptResult<session::Page> run_intercept_script(const RequestContext& context, const text::Uri& requested,
                                                 const base::TextPairs& params, std::string_view request_type) {
  auto result = run_lua_code(context, {.script = {"scripts/intercept.lua", RunLevel::intercept},
                                       .role = "intercept",
                                       .fields = {{"requestpath", requested.path},
                                                  {"requestquery", requested.query},
                                                  {"raw_input_params", base::show(params)},
                                                  {"request_type", std::string(request_type)}},
                                       .result_count = 2});
  if (const auto* error = std::get_if<ScriptError>(&result)) return *error;
  auto& values = std::get<ReturnedValues>(result);
  // The script returns the page text first and its URL second. mkUri runs outside the try block of
  // run_lua_code, so its exception reaches the caller instead of becoming a ScriptError.
  return session::Page{*std::move(values[0]), text::mkUri(*values[1])};
}

}  // namespace wayhouse::scripting
