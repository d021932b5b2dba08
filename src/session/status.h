#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "text/json.h"

// The game's answer to the status request, and the facts that are read from it.
namespace wayhouse::session {

/// Safe to call from any thread.
class ApiStatus {
 public:
  /// Null unless the text is a JSON object.
  static std::shared_ptr<const ApiStatus> parse(base::SharedText text);

  /// The answer of a busy game, whatever its text holds: it has neither a character nor an inventory.
  static std::shared_ptr<const ApiStatus> busy(base::SharedText text);

  ApiStatus(base::SharedText text, text::JsonObject status) : text_(std::move(text)), status_(std::move(status)) {}

  const base::SharedText& text() const { return text_; }

  /// The member "status", or null.
  const text::JsonValue* status() const { return text::find_member("status", status_); }

  /// The same as an object. Null if the game has answered with something else, such as that it is busy.
  const text::JsonObject* character() const { return text::find_member_as<text::JsonObject>("status", status_); }

  /// The object "inventory", or null. It is most of the text and most pages do without it, so the first call builds it.
  const text::JsonObject* inventory() const;

 private:
  const base::SharedText text_;
  const text::JsonObject status_;
  mutable std::once_flag inventory_built_;
  mutable text::JsonObject inventory_;
};

using SharedStatus = std::shared_ptr<const ApiStatus>;

/// Waits for a status.
using StatusGetter = std::function<SharedStatus()>;

/// The facts by which files and tables are named. One that the status does not give fails only when it is asked for.
class ApiInfo {
 public:
  /// Throws InternalError for a status that is not known (null).
  explicit ApiInfo(SharedStatus status);

  std::string apiName() const { return textField("name"); }
  std::int64_t apiTurnsPlayed() const { return numberField("turnsplayed"); }
  std::int64_t apiAscension() const;  ///< The first is 1.
  std::int64_t apiDaysThisRun() const { return numberField("daysthisrun"); }
  std::string apiPwd() const { return textField("pwd"); }

 private:
  const text::JsonObject& character() const;
  std::string textField(std::string_view name) const;
  std::int64_t numberField(std::string_view name) const;

  SharedStatus status_;
};

}  // namespace wayhouse::session
