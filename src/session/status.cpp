#include "session/status.h"

#include <fmt/core.h>

#include "base/errors.h"
#include "base/numbers.h"

namespace wayhouse::session {

std::int64_t ApiInfo::apiAscension() const { return base::checked_add(numberField("ascensions"), 1); }

const text::JsonObject& ApiInfo::character() const {
  if (const auto* object = text::find_member_as<text::JsonObject>("status", status_->members)) return *object;
  throw base::InternalError("The API's answer holds no status object");
}

std::string ApiInfo::textField(std::string_view name) const {
  if (const auto* value = text::find_member_as<std::string>(name, character())) return *value;
  throw base::InternalError(fmt::format("Error parsing API text {}", name));
}

std::int64_t ApiInfo::numberField(std::string_view name) const {
  if (const auto value = text::get_number_field(name, character())) return *value;
  throw base::InternalError(fmt::format("Error parsing API number {}", name));
}

SharedStatus StatusBox::get(const StatusGetter& fetch) {
  if (requested_.valid() && requested_.get()) return requested_.get();
  const auto status = fetched_.lock();
  if (!*status) *status = fetch();
  return *status;
}

}  // namespace wayhouse::session
