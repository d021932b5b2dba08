#include "zal/api.h"

#include "base/console.h"
#include "base/errors.h"
#include "base/notation_reader.h"
#include "base/version.h"
#include "text/game_status.h"
#include "zal/errors.h"
#include "zal/getters.h"

namespace wayhouse::zal {
namespace {

using session::RequestContext;

constexpr const char* status_topic = "status,inventory";

std::string apiPath(const std::string& what) {
  return "/api.php?" + text::encodeQuery({{"what", what}, {"for", clientName()}, {"format", "json"}});
}

[[noreturn]] void rejectAnswer(std::string_view what, std::string_view answer) {
  base::console_line("API {} returned:\n  ===\n\n{}\n\n  ===\n\n", what, answer);
  throw ApiPageException(answer);
}

const text::JsonObject& getInventoryObj(const session::ApiStatus& status) {
  if (const auto* inventory = status.inventory()) return *inventory;
  throw base::InternalError("The API's answer holds no inventory object");
}

std::int64_t countOf(const text::JsonMember& item) {
  if (const auto count = text::read_count(item.value)) return *count;
  throw base::InternalError("The API's answer holds no count for item " + item.name);
}

}  // namespace

std::string clientName() { return fmt::format("wayhouse {} by Ormund", base::wayhouseVersion); }

const text::Uri& statusUri() {
  static const auto uri = text::mkUri(apiPath(status_topic));
  return uri;
}

session::SharedStatus readStatus(const http::FetchResult& answer) {
  const auto body = checkedBody(statusUri(), answer);
  // So that the status box asks a busy game again, whichever way it says so.
  if (answer.status == 503) return session::ApiStatus::busy(body);
  auto status = session::ApiStatus::parse(body);
  if (!status) rejectAnswer(status_topic, *body);
  return status;
}

session::SharedStatus getStatus(const RequestContext& context) {
  return readStatus(
      context.functions().serverRequestFunc(context, statusUri(), std::nullopt, session::StatusEffect::none).get());
}

session::StatusGetter cached_status_getter(const RequestContext& context) {
  return [context, box = context.sessionData().statusCacheRef.current()] {
    return box->get([&] { return getStatus(context); });
  };
}

text::JsonValue getCharStatusObj(const RequestContext& context) {
  const auto status = getCachedApiStatus(context);
  if (const auto* member = status->status()) return *member;
  throw base::InternalError("The API's answer holds no status");
}

std::vector<InventoryCount> getInventoryCounts(const RequestContext& context) {
  const auto status = getCachedApiStatus(context);
  std::vector<InventoryCount> counts;
  for (const auto& item : getInventoryObj(*status)) counts.push_back({base::read_e(item.name), countOf(item)});
  return counts;
}

std::function<text::JsonValue()> getItemInfoObjUnchecked(std::int64_t item_id, const RequestContext& context) {
  return [answer = getPageUnchecked(fmt::format("{}&id={}", apiPath("item"), item_id), context)] {
    const auto body = answer();
    auto description = text::parse_json(*body);
    if (!description) rejectAnswer("item", *body);
    return *std::move(description);
  };
}

}  // namespace wayhouse::zal
