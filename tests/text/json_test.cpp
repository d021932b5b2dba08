#include "text/json.h"

#include "support/sandbox.h"

namespace wayhouse::text {
namespace {

TEST(Json, KeepsOrderDuplicatesDigitsAndBytes) {
  const std::string text =
      "{\"b\":[1.10,-0,123456789012345678901234567890,null,true],\"a\":\"\xE9/\\u001f\\u0000\\t\\\"\",\"b\":{}}";
  EXPECT_EQ(write_json(parse_json(" " + text + "\n").value()), text);
  EXPECT_EQ(*parse_json(R"("\uD83D\\ud83d")")->as<std::string>(), "\xEF\xBF\xBD\\ud83d");
  EXPECT_EQ(*parse_json(R"("\u00e9\ud83d\ude00")")->as<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(Json, RefusesMalformedAndTooDeepInput) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json(nested(200)));
  for (const auto& bad :
       {""s, "{"s, "[1,]"s, "[01]"s, "{}x"s, "{}\0x"s, "[\"\n\"]"s, R"(["\q"])"s, nested(201), nested(1'000'000)}) {
    EXPECT_FALSE(parse_json(bad)) << bad;
  }
}

TEST(Json, KeepsOnlyWantedMembersButChecksTheRest) {
  constexpr std::array wanted{"a"sv, "b"sv};
  const auto kept = parse_json_object(R"({"x":{"a":[1,{}]},"a":{"y":2,"b":[3,{"z":4}]},"w":5,"b":6})", wanted);
  EXPECT_EQ(write_json({kept.value()}), R"({"a":{"b":[3,{}]},"b":6})");
  EXPECT_FALSE(parse_json_object(R"({"a":1,"x":[1,}})", wanted));
  EXPECT_EQ(write_json({*parse_json_object(R"({"x":{"a":1},"a":{"y":2}})", wanted, 1)}), R"({"a":{"y":2}})");
}

TEST(Json, SplitsAnObjectIntoUntouchedMembers) {
  const auto members = split_json_object(R"( { "a\u0062" : [",", {"}": "\\"}] , "c":"\",\u00e9"} )").value();
  ASSERT_THAT(members, SizeIs(2));
  EXPECT_EQ(members[0].name, "ab");
  EXPECT_EQ(members[0].source, R"("a\u0062" : [",", {"}": "\\"}])");
  EXPECT_EQ(members[1].source, R"("c":"\",\u00e9")");
  EXPECT_FALSE(split_json_object("[]"));
}

TEST(Json, RoundsExactlyAndHalvesToEven) {
  const std::map<std::string, std::int64_t> cases{{"2.5", 2},
                                                  {"3.5", 4},
                                                  {"-2.5", -2},
                                                  {"-3.50", -4},
                                                  {"0.5", 0},
                                                  {"0.06", 0},
                                                  {"2.5000000000000000001", 3},
                                                  {"1e2", 100},
                                                  {"0.15E+2", 15},
                                                  {"250e-2", 2},
                                                  {"0e99", 0},
                                                  {"1e-99", 0},
                                                  {"9007199254740993", 9007199254740993}};
  for (const auto& [literal, integer] : cases) EXPECT_EQ(to_integer({literal}), integer) << literal;
  for (const auto* literal : {"1e19", "1e300", "9223372036854775807.5"}) {
    EXPECT_THROW(to_integer({literal}), std::overflow_error) << literal;
  }
}

TEST(Json, WritesDoublesInTheirShortestForm) {
  const std::map<double, std::string> cases{{-0.0, "0"},
                                            {3, "3"},
                                            {1e21, "1000000000000000000000"},
                                            {0.1, "0.1"},
                                            {-0.25, "-0.25"},
                                            {1234567.5, "1234567.5"},
                                            {12345678.5, "1.23456785e7"},
                                            {0.05, "5.0e-2"},
                                            {1.5e-30, "1.5e-30"}};
  for (const auto& [number, literal] : cases) EXPECT_EQ(to_json_number(number).literal, literal);
}

}  // namespace
}  // namespace wayhouse::text
