/*
 * Fixes the Haskell-style notation that show prints and maybeRead parses, for strings, numbers,
 * containers and times. Printing is checked against exact text, a round trip ties both directions
 * together, and the reading tests pair accepted forms with near misses that must give nothing.
 */
#include "base/notation.h"

#include "base/errors.h"
#include "base/notation_reader.h"
#include "support/sandbox.h"

namespace wayhouse::base {
namespace {

constexpr UtcTime bastille_day = std::chrono::sys_days(2011y / 7 / 14) + 18h + 21min + 3s;

TEST(Notation, PrintsEachShape) {
  EXPECT_EQ(show("a\"b\\c'\t\n\a"), R"("a\"b\\c'\t\n\a")");
  EXPECT_EQ(show("\0\x01\x1F\x7F\xA0x"s), R"("\NUL\SOH\US\DEL\160x")");
  EXPECT_EQ(show("\351"
                 "1\016H\016I"),
            R"("\233\&1\SO\&H\SOI")");
  // Keys sort as unsigned bytes: K is 75, n is 110 and the last is 233.
  EXPECT_EQ(show(TextMap{{"n", "5"}, {"\xE9", ""}, {"K", "a\\b"}}), R"(fromList [("K","a\\b"),("n","5"),("\233","")])");
  EXPECT_EQ(show(std::optional(TextPairs{{"a", "1"}})), R"(Just [("a","1")])");
  EXPECT_EQ(show(std::optional(TextMap{})), "Just (fromList [])");
  EXPECT_EQ(show(std::optional(-1)), "Just (-1)");
  EXPECT_EQ(show(std::tuple(812, std::optional<std::string>(), Verbatim{"/x"})), "(812,Nothing,/x)");
  EXPECT_EQ(show(std::pair("a", bastille_day)), R"(("a",2011-07-14 18:21:03 UTC))");
  EXPECT_EQ(show(bastille_day + 687500us), "2011-07-14 18:21:03.6875 UTC");
  EXPECT_EQ(format_seconds(172800s + 1us), "172800.000001");
  EXPECT_EQ(format_seconds(-250ms), "-0.25");
}

// Pairs matter because the meaning of an escape can depend on the byte behind it.
TEST(Notation, EveryPairOfBytesSurvivesPrintingAndReading) {
  std::string text;
  for (const char first : every_byte()) {
    for (const char second : every_byte()) text += {first, second};
  }
  const TextMap map{{text, text}, {"", ""}};
  EXPECT_EQ(maybeRead<TextMap>(show(map)), map);
}

TEST(Notation, ReadsWholeNumbers) {
  // Leading blanks and one final newline are accepted, a final space is not. The last entry is
  // INT64_MIN; the same digits without the sign are one too many and stand among the bad ones.
  const std::map<std::string, std::int64_t> good{
      {"42", 42},   {" \t42\n", 42}, {"((- 7))", -7}, {"0x1F", 31},
      {"0O17", 15}, {"007", 7},      {"-0", 0},       {"-9223372036854775808", INT64_MIN}};
  for (const auto& [text, number] : good) EXPECT_EQ(maybeRead<std::int64_t>(text), number) << text;
  for (const auto* bad :
       {"", "42 ", "42\r\n", "42\n\n", "+5", "4,200", "1.5", "1e3", "0x", "(1", "9223372036854775808"}) {
    EXPECT_EQ(maybeRead<std::int64_t>(bad), std::nullopt) << bad;
  }
  // This is 2 to the power of 64, one more than an unsigned 64-bit integer holds.
  EXPECT_EQ(maybeRead<WholeNumber>("0x10000000000000000"), WholeNumber{"18446744073709551616"});
  EXPECT_EQ(read_leading_integer("12ab"), 12);
  EXPECT_EQ(read_leading_integer("12.5"), std::nullopt);
  EXPECT_EQ(failure_of([] { read_e("12a"); }), R"(user error (read_e error: for type Maybe Integer: ("12a",Nothing)))");
}

TEST(Notation, ReadsEveryFormOfString) {
  // Codes up to 255 become one byte and larger ones UTF-8: \255 gives FF, \256 gives C4 80. The
  // largest accepted is 1114111, the last Unicode code point. A backslash, blanks and another
  // backslash vanish from the text.
  const TextMap good{{R"("\SOH\SO\&H\SP\DEL\BEL")", "\001\016H \177\a"},
                     {R"("\^A\x41\o101\65\'")", "\001AAA'"},
                     {"\"a\\ \n \\b\nc\"", "ab\nc"},
                     {R"("\255\256\8364\1114111")", "\xFF\xC4\x80\xE2\x82\xAC\xF4\x8F\xBF\xBF"},
                     {R"([ 'a', ('\''), '"' ])", "a'\""},
                     {"[]", ""}};
  for (const auto& [text, value] : good) EXPECT_EQ(maybeRead<std::string>(text), value) << text;
  for (const auto* bad :
       {R"("a)", R"("\)", R"("\q")", R"("\1114112")", R"("\^a")", R"("\x")", "'a'", "['ab']", "[''']"}) {
    EXPECT_EQ(maybeRead<std::string>(bad), std::nullopt) << bad;
  }
}

TEST(Notation, ReadsContainers) {
  EXPECT_EQ(maybeRead<TextPairs>(R"( ( [ ((("a") , (("b")))) ,("n","1") ] ))"), (TextPairs{{"a", "b"}, {"n", "1"}}));
  // Of two equal keys the later one wins.
  EXPECT_EQ(maybeRead<TextMap>(R"(fromList [("k","1"),("k","2")])"), (TextMap{{"k", "2"}}));
  for (const auto* bad : {R"([("a","b"),])", R"(["a","b"])", R"([("a")])", R"([("a"),"b"])", R"([("a","b","c")])"}) {
    EXPECT_EQ(maybeRead<TextPairs>(bad), std::nullopt) << bad;
  }
  using Stamp = std::pair<std::string, UtcTime>;
  // The digit beyond the clock's resolution is dropped, leaving exactly half a second.
  EXPECT_EQ(maybeRead<Stamp>(R"(("v",2011-07-14 18:21:03.500000000001 UTC))"), Stamp("v", bastille_day + 500ms));
  EXPECT_EQ(maybeRead<Stamp>(R"(("v",2011-02-30 18:21:03 UTC))"), std::nullopt);
}

TEST(Notation, RefusesNestingBeyond200Levels) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
  EXPECT_EQ(maybeRead<std::int64_t>(nested(200)), 1);
  EXPECT_EQ(maybeRead<std::int64_t>(nested(201)), std::nullopt);
}

using Clock = Sandbox;

TEST_F(Clock, LocalTimeCarriesItsZone) {
  // POSIX counts offsets west of Greenwich, so -2:30 lies ahead of UTC and 18:21:03 becomes
  // 20:51:03.
  set_env("TZ", "XYZ-2:30");
  // Makes the C library take up the changed TZ.
  tzset();
  EXPECT_EQ(format_local_time(bastille_day + 500ms), "2011-07-14 20:51:03.5 XYZ");
}

}  // namespace
}  // namespace wayhouse::base
