#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/strings.h"
#include "text/json.h"

// The game's answer to the status request, and where a session keeps it.
namespace wayhouse::session {

struct ApiStatus {
  base::SharedText text;
  text::JsonObject members;  ///< The text, parsed.
};

using SharedStatus = std::shared_ptr<const ApiStatus>;

/// Waits for a status.
using StatusGetter = std::function<SharedStatus()>;

/// The facts by which files and tables are named. One that the status does not give fails only when it is asked for.
class ApiInfo {
 public:
  explicit ApiInfo(SharedStatus status) : status_(std::move(status)) {}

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

/// Holds the status from one page load to the next. Safe to call from any thread.
class StatusBox {
 public:
  StatusBox() = default;

  /// For a status whose request is already on its way. The future gives null if that request fails.
  explicit StatusBox(std::shared_future<SharedStatus> requested) : requested_(std::move(requested)) {}

  /// Waits for the request that is on its way. Without a status from that, one caller at a time calls `fetch`, until
  /// one succeeds.
  SharedStatus get(const StatusGetter& fetch);

 private:
  const std::shared_future<SharedStatus> requested_;
  base::Guarded<SharedStatus> fetched_;
};

}  // namespace wayhouse::session
