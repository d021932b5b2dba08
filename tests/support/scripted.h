#pragma once

#include "platform/files.h"
#include "scripting/entry_points.h"
#include "support/player.h"

namespace wayhouse::scripting {

/// A player whose state is loaded and who writes scripts.
class Scripted : public Player {
 protected:
  Scripted() {
    std::filesystem::create_directory("scripts");
    load_state();
    console();
  }

  /// Replaces a script's file, as an editor would: a cached instance does not notice.
  static void write(const std::string& script, const std::string& source) {
    platform::write_file("scripts/" + script + ".lua", source);
  }

  /// The text that the script returns, or "failed: " and its message.
  std::string run(const std::string& script) {
    const auto requested = text::mkUri("/asked.php?a=1");
    const auto retrieved = text::mkUri("http://game/got.php");
    const PageInput page{requested, retrieved, "the page", params};
    if (script == "intercept") return text_of(run_intercept_script(context, requested, params, "POST"));
    if (script == "sendchat") return text_of(run_sendchat_script(context, requested, params));
    if (script == "chat") return text_of(run_chat_script(context, page));
    if (script == "printer") return text_of(run_printer_script(context, page));
    return text_of(script == "automate" ? run_automate_script(context, page) : run_process_page_script(context, page));
  }

  /// Runs these statements in a new instance of the script. Gives what they return, joined by "|", or their error.
  std::string eval(const std::string& statements, const std::string& script = "automate") {
    write(script, "local function body(input) " + statements + R"( end
      local function join(ok, ...)
        local texts = {}
        for i = 1, select("#", ...) do texts[i] = tostring((select(i, ...))) end
        return table.concat(texts, "|")
      end
      return function(input) return join(pcall(body, input)))" +
                      (script == "intercept" ? ", '/'" : "") + " end");
    forget_instances();
    return run(script);
  }

  void forget_instances() { context.sessionData().luaScriptCacheRef.exchange({}); }

  base::TextPairs params{{"a", "1"}};

 private:
  static std::string text_of(const std::string& text) { return text; }
  static std::string text_of(const session::Page& page) { return page.text; }
  static std::string text_of(const ScriptError& error) { return "failed: " + error.message; }

  template <typename Value>
  static std::string text_of(const ScriptResult<Value>& result) {
    return std::visit([](const auto& alternative) { return text_of(alternative); }, result);
  }
};

}  // namespace wayhouse::scripting
