#include "session/status.h"

#include <fmt/core.h>

#include "base/errors.h"
#include "base/numbers.h"

namespace wayhouse::session {
namespace {

std::optional<text::JsonObject> with_only(std::string_view member, std::string_view answer) {
  return text::parse_json_object(answer, {&member, 1}, 1);
}

}  // namespace

SharedStatus ApiStatus::parse(base::SharedText text) {
  auto status = with_only("status", *text);
  return status ? std::make_shared<ApiStatus>(std::move(text), *std::move(status)) : nullptr;
}

const text::JsonObject* ApiStatus::inventory() const {
  std::call_once(inventory_built_, [&] { inventory_ = with_only("inventory", *text_).value(); });
  return text::find_member_as<text::JsonObject>("inventory", inventory_);
}

std::int64_t ApiInfo::apiAscension() const { return base::checked_add(numberField("ascensions"), 1); }

const text::JsonObject& ApiInfo::character() const {
  if (const auto* object = status_->character()) return *object;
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
  if (auto status = requested()) return status;
  const auto fetched = fetched_.lock();
  if (fetched->status) return fetched->status;
  auto status = fetch();
  // A busy game answers without a character, and a moment later with one.
  for (int asked = 1; !status->character() && asked < status_requests; ++asked) status = fetch();
  if (status->character()) *fetched = {status, !closed_};
  return status;
}

SharedStatus StatusBox::get_exact(const StatusGetter& fetch) {
  if (auto status = requested()) return status;
  if (!closed_) get(fetch);
  if (const auto fetched = fetched_.copy(); fetched.exact) return fetched.status;
  return same_as_ ? same_as_->get_exact(fetch) : nullptr;
}

SharedStatus StatusBox::requested() const {
  const auto status = requested_.valid() ? requested_.get() : nullptr;
  return status && status->character() ? status : nullptr;
}

}  // namespace wayhouse::session
