/*
 * Reads the game's answer in two steps: parse keeps the text but builds only its "status" member,
 * and inventory goes back to the text when first asked. ApiInfo picks single facts out of the
 * status and throws where one is missing.
 */
#include "session/status.h"

#include "base/errors.h"
#include "base/numbers.h"
#include "text/game_status.h"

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

SharedStatus ApiStatus::busy(base::SharedText text) {
  auto status = std::make_shared<ApiStatus>(std::move(text), text::JsonObject{});
  // Using up the flag keeps inventory() from parsing a text that need not be JSON.
  std::call_once(status->inventory_built_, [] {});  // It stays empty.
  return status;
}

const text::JsonObject* ApiStatus::inventory() const {
  // Threads that ask at the same time wait for one parse. value() relies on parse having accepted
  // this text as an object.
  std::call_once(inventory_built_, [&] { inventory_ = with_only("inventory", *text_).value(); });
  return text::find_member_as<text::JsonObject>("inventory", inventory_);
}

ApiInfo::ApiInfo(SharedStatus status) : status_(std::move(status)) {
  if (!status_) throw base::InternalError("The character's status is not known");
}

// The game's number is one behind: 0 gives 1, and 5 gives 6.
std::int64_t ApiInfo::apiAscension() const { return base::checked_add(numberField("ascensions"), 1); }

const text::JsonObject& ApiInfo::character() const {
  if (const auto* object = status_->character()) return *object;
  throw base::InternalError("The API's answer holds no status object");
}

std::string ApiInfo::textField(std::string_view name) const { return text::required_text(name, character()); }

std::int64_t ApiInfo::numberField(std::string_view name) const { return text::required_number(name, character()); }

}  // namespace wayhouse::session
