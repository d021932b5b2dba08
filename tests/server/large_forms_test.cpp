#include "server/large_forms.h"

#include <future>
#include <string>

#include <gmock/gmock.h>

namespace wayhouse::server {
namespace {

using namespace std::chrono_literals;

std::string form_of_fields(int fields) {
  std::string form = "f=x";
  for (int field = 1; field < fields; ++field) form += "&f=x";
  return form;
}

TEST(LargeForms, ThoseLargeInBytesOrInFieldsOfQueryAndBodyWaitWhileTwoAreServed) {
  const struct {
    const char* form;
    std::string query;
    std::string body;
    bool waits;
  } cases[]{
      {"a form of the game", "", "a=1&b=2", false},
      {"1,023 fields", "", form_of_fields(1'023), false},
      {"1,024 fields", "", form_of_fields(1'024), true},
      {"10,239 fields", "", form_of_fields(10'239), true},
      {"a byte short of 64 KiB", "", std::string(65'535, 'x'), false},
      {"64 KiB", "", std::string(65'536, 'x'), true},
      {"1,023 fields, one of them in the query", "q=1", form_of_fields(1'022), false},
      {"1,024 fields, one of them in the query", "q=1", form_of_fields(1'023), true},
      {"1,024 fields in the query alone", form_of_fields(1'024), "", true},
  };
  for (const auto& [form, query, body, waits] : cases) {
    LargeForms forms;
    std::future<void> third;
    {
      const auto first = forms.enter("", form_of_fields(2'000));
      const auto second = forms.enter("", std::string(100'000, 'x'));
      third = std::async(std::launch::async, [&] { const auto turn = forms.enter(query, body); });
      // A form that waits cannot be seen to wait for ever; one that does not returns long before.
      EXPECT_EQ(third.wait_for(waits ? 100ms : 60s) == std::future_status::timeout, waits) << form;
    }
    third.get();
  }
}

}  // namespace
}  // namespace wayhouse::server
