#include "support/sandbox.h"
#include "text/form.h"
#include "text/html.h"
#include "text/md5.h"
#include "text/regex.h"
#include "text/secrets.h"
#include "text/uri.h"

namespace wayhouse::text {
namespace {

using base::TextPairs;

TEST(Uri, KeepsEachPartAsWritten) {
  EXPECT_EQ(mkUri("HTTP://me@Host:80/a%2Fb/../c?x=:/?#top"),
            (Uri{"HTTP:", Authority{"me@", "Host", ":80"}, "/a%2Fb/../c", "?x=:/?", "#top"}));
  for (const auto* text : {"", "game.php", "/a?", "//[::1]:8/x", "mailto:a", "#", "http://u:@h"}) {
    EXPECT_EQ(uriText(mkUri(text)), text);
  }
  EXPECT_EQ(uriText(mkUri("http://user:pw@host/")), "http://user:...@host/");
  for (const auto& bad : {"/a b"s, "/a|b"s, "/a?[]"s, "/%zz"s, "/\xE9"s, "/a\0b"s}) EXPECT_FALSE(parseUri(bad)) << bad;
}

TEST(Uri, ResolvesAgainstABase) {
  const auto base = mkUri("http://game:81/dir/page?old");
  const TextPairs cases{{"fight.php?a", "http://game:81/dir/fight.php?a"},
                        {"/x/../y", "http://game:81/y"},
                        {"//other/z", "http://other/z"},
                        {"https://other", "https://other"}};
  for (const auto& [reference, result] : cases) EXPECT_EQ(uriText(resolveUri(mkUri(reference), base)), result);
  EXPECT_EQ(resolveUri(Uri{.path = "//other/z"}, base).authority, base.authority);
}

TEST(Form, EncodesAndDecodes) {
  const TextPairs pairs{{"a[]", "x y&=+%\xE9#/;"}, {"", ""}};
  EXPECT_EQ(encodeForm(pairs), "a[]=x+y%26%3D%2B%25%E9#/;&=");
  EXPECT_EQ(encodeQuery(pairs), "a%5B%5D=x+y%26%3D%2B%25%E9%23/;&=");
  const TextPairs bytes{{every_byte(), every_byte()}};
  EXPECT_EQ(getUriParams(mkUri("/?" + encodeQuery(bytes))), bytes);
  EXPECT_EQ(decodeForm("&b=x+y%21%2B&c&d=e=%f&"), (TextPairs{{"", ""}, {"b", "x y!+"}, {"c", ""}, {"d", "e=%f"}}));
  EXPECT_EQ(getUriParams(mkUri("/a?")), TextPairs{});
  EXPECT_EQ(getUriParams(mkUri("/a")), std::nullopt);
  for (const auto* form : {"", "&", "a", "a&", "&a", "a&&b", "&b=x+y%21%2B&c&d=e=%f&"})
    EXPECT_EQ(countFormFields(form), decodeForm(form).size()) << form;
}

TEST(Secrets, PasswordsAndCookiesAreMasked) {
  EXPECT_EQ(fmt::format("{}", mkUri("/password=a?newPASSWORD2=b&pwd=c&pass%77ord=d=e&x=password#f")),
            "/password=a?newPASSWORD2=***&pwd=c&pass%77ord=***&x=password#f");
  EXPECT_EQ(failure_of([] { mkUri("/?password=a b"); }), R"(user error (not a valid URL: "/?password=***"))");
  EXPECT_EQ(maskPasswords(TextPairs{{"Password", "a"}, {"name", "b"}}),
            (TextPairs{{"Password", "***"}, {"name", "b"}}));
  EXPECT_EQ(maskPasswords(decodeForm("--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\na&b")),
            (TextPairs{{"***", "***"}}));
  EXPECT_EQ(maskHeaders({{"Set-Cookie", "id=a=b; path=/"}, {"Set-Cookie", "bare"}, {"Location", "x?password=1"}}),
            (TextPairs{{"Set-Cookie", "id=***"}, {"Set-Cookie", "***"}, {"Location", "x?password=***"}}));
}

TEST(Regex, FindsLeftmostLongestMatchesOverBytesAndLines) {
  using Matches = std::vector<Groups>;
  EXPECT_EQ(matchGroups(Regex("(a|ab)(c)?"), "abc ab"), (Matches{{"ab", "c"}, {"ab", ""}}));
  EXPECT_EQ(matchGroups(Regex("^(.*)$"), "a\n\xFF"), (Matches{{"a\n\xFF"}}));
  EXPECT_EQ(matchGroups(Regex("^a"), "aa\na"), Matches(1));
  EXPECT_THAT(matchGroups(Regex("x*"), "ab"), SizeIs(3));
  for (const auto* pattern : {"xa?y", "xa*y", "xa{0}y", "ab|xy"})
    EXPECT_THAT(matchGroups(Regex(pattern), "-xy"), SizeIs(1)) << pattern;
  EXPECT_EQ(onlyMatch(Regex("(a)"), "aa"), std::nullopt);
  EXPECT_THAT(failure_of([] { Regex("("); }), StartsWith("InternalError"));
}

TEST(Md5, GivesTheKnownDigest) { EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72"); }

TEST(ColoredMessage, GoesBeforeTheLastMainTableOrElseOnTop) {
  const std::string table = "<div style='overflow: auto'><center><table";
  const std::string end = "</body></html>";
  const std::string block = R"(<pre style="color: red">&lt;b&gt;&amp;</pre>)";
  for (const auto& page : {""s, table + "x" + end, "x" + table + end, "x" + end + table + "x"}) {
    EXPECT_EQ(add_colored_message("<b>&", page), block + page);
  }
  const auto before = std::string(5 << 20, '\xE9') + table + "\n";
  const auto after = table + "\n" + table + end + "tail";
  EXPECT_TRUE(add_colored_message("<b>&", before + after) ==
              before + "<center><table width=95%><tr><td>" + block + "</td></tr></table></center><br>" + after);
  EXPECT_EQ(insert_colored_message("green", "<b>", "p"), R"(<pre style="color: green"><b></pre>p)");
}

}  // namespace
}  // namespace wayhouse::text
