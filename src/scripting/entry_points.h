#pragma once

#include <string>
#include <string_view>

#include "base/strings.h"
#include "scripting/script_error.h"
#include "session/context.h"

// The six scripts. Each runs on the calling thread and gets `params` as its "raw_input_params". Whatever a script does
// wrong comes back as a ScriptError; only a script file that cannot be read is thrown.
namespace wayhouse::scripting {

/// A page that has come from the game.
struct PageInput {
  const text::Uri& requested;
  const text::Uri& retrieved;
  std::string_view text;
  const base::TextPairs& params;
};

ScriptResult<std::string> run_process_page_script(const session::RequestContext& context, const PageInput& page);
ScriptResult<std::string> run_automate_script(const session::RequestContext& context, const PageInput& page);
ScriptResult<std::string> run_printer_script(const session::RequestContext& context, const PageInput& page);
ScriptResult<std::string> run_chat_script(const session::RequestContext& context, const PageInput& page);

/// The empty text means that the line is to be sent to the game.
ScriptResult<std::string> run_sendchat_script(const session::RequestContext& context, const text::Uri& requested,
                                              const base::TextPairs& params);

/// `request_type` is "GET" or "POST". Also throws if the URL that the script returns is none.
ScriptResult<session::Page> run_intercept_script(const session::RequestContext& context, const text::Uri& requested,
                                                 const base::TextPairs& params, std::string_view request_type);

}  // namespace wayhouse::scripting
