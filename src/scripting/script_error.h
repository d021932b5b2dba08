#pragma once

#include <string>
#include <variant>

namespace wayhouse::scripting {

/// A script that did not load, raised an error or returned the wrong thing. It is shown to the player, not thrown.
struct ScriptError {
  std::string message;
  std::string traceback{};

  std::string text() const { return message + '\n' + traceback; }
};

template <typename Value>
using ScriptResult = std::variant<Value, ScriptError>;

}  // namespace wayhouse::scripting
