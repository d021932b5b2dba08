#include "gamedata/update.h"

#include "base/strings.h"
#include "gamedata/downloads.h"
#include "platform/files.h"
#include "standin/game.h"
#include "support/sandbox.h"

namespace wayhouse::gamedata {
namespace {

constexpr base::UtcTime noon = std::chrono::sys_days(2011y / 7 / 14) + 12h;

class Update : public Sandbox {
 protected:
  Update() {
    set_env("WAYHOUSE_CLIENT_REPO_URL", sources.url() + "/repo/");
    set_env("WAYHOUSE_BOT_URL", sources.url() + "/bot");
    set_env("WAYHOUSE_USERSCRIPT_URL", sources.url() + "/user");
    set_env("WAYHOUSE_MAKER_URL", maker.url());
  }

  /// What an update at this time prints.
  std::string update_at(base::UtcTime now) {
    updater.update_data_files_at(now);
    return console();
  }

  /// The six data files by name.
  static base::TextMap cache() {
    base::TextMap files;
    for (const auto& name : files_in("cache/data")) {
      if (!name.starts_with("last_")) files[name] = platform::read_file("cache/data/" + name);
    }
    return files;
  }

  standin::Game game;
  standin::Server sources{game.handler()};
  standin::Server maker{game.handler()};
  DataFileUpdater updater{{}};
};

TEST_F(Update, TheFirstWritesEveryFile) {
  EXPECT_EQ(update_at(noon + 500ms), "Downloading data files...\nData files updated.\n");
  EXPECT_THAT(
      cache(),
      ElementsAre(
          Pair("choice-spoilers", R"([[("choice number","12"),("spoilers","[\"moss\",\"nothing\"]")]])"),
          Pair("faxbot-monsterlist",
               R"([[("name","cellar rat"),("command","rat"),("category","Vermin"),("description","Rat")]])"),
          Pair("items",
               R"([[("name","Boris's Helm"),("id","25")],[("name","Orcish Frat House blueprints"),("id","42")],)"
               R"([("name","Plum Cordial"),("id","7"),("fullness","1"),("drunkenness","2")]])"),
          Pair("pulverize-groups", R"([("Worthless",[10]),("Dust",[25])])"),
          Pair("recipes", StartsWith(R"([("Plum Cordial",[("type","cocktailcrafting"),)")),
          Pair("semirares", R"(["All The Rave"])")));
  for (const auto* stamp : {"cache/data/last_update", "cache/data/last_attempt"}) {
    EXPECT_EQ(platform::read_file(stamp), R"(("wayhouse/3.0-release-candidate-1-alpha",2011-07-14 12:00:00.5 UTC))");
  }
  std::string paths;
  for (const auto& request : sources.requests())
    paths += base::replace_all(request.path, "/repo/viewvc/cardonel/src/", "") + " ";
  EXPECT_EQ(
      paths,
      "data/itemdescs.txt data/fullness.txt data/inebriety.txt data/spleenhit.txt data/concoctions.txt Cardonel.java "
      "/user/scripts/source/68727.user.js /user/scripts/source/67792.user.js /bot/faxbot/faxbot.xml ");
  EXPECT_THAT(maker.requests(), IsEmpty());
}

TEST_F(Update, IsDueAfterADayAndAfterAFailureInTwoHours) {
  update_at(noon);
  EXPECT_EQ(update_at(noon - 1h), "");
  EXPECT_EQ(update_at(noon + 24h - 1ms), "");
  const auto before = cache();
  sources.route("/repo/viewvc/cardonel/src/data/concoctions.txt", standin::answer(404, "gone"));
  maker.route("/wayhouse/files/data-mirror/concoctions.txt", standin::redirect("/elsewhere"));
  EXPECT_THAT(update_at(noon + 24h),
              MatchesRegex("Updating data files... \\[86400s old]\nload_data_file exception: .*404.\n"
                           "Failed to update data files: .*302.\n"));
  EXPECT_EQ(platform::read_file("cache/data/last_update"), "failed");
  EXPECT_EQ(cache(), before);

  maker.restore("/wayhouse/files/data-mirror/concoctions.txt");
  EXPECT_EQ(update_at(noon + 26h - 1ms), "");
  EXPECT_THAT(update_at(noon + 26h),
              MatchesRegex("Downloading data files...\nload_data_file exception: .*\nData files updated.\n"));

  for (const auto* stamp : {"cache/data/last_update", "cache/data/last_attempt"}) {
    platform::write_file(stamp, "(\"wayhouse/2\",2011-07-14 12:00:00 UTC)\n");
  }
  EXPECT_THAT(update_at(noon + 250ms), StartsWith("Updating data files... [0.25s old]\n"));
}

TEST_F(Update, TheMirrorServesWhenTheSourcesAreDown) {
  for (const auto* name : {"WAYHOUSE_CLIENT_REPO_URL", "WAYHOUSE_BOT_URL", "WAYHOUSE_USERSCRIPT_URL"})
    set_env(name, "http://127.0.0.1:1");
  EXPECT_THAT(update_at(noon), EndsWith("Connection refused\nData files updated.\n"));
  EXPECT_THAT(maker.requests(), SizeIs(9));
  EXPECT_THAT(cache(), SizeIs(6));
}

TEST_F(Update, RubbishReplacesNoFile) {
  update_at(noon);
  const auto before = cache();
  for (const auto& request : sources.requests()) sources.route(request.path, standin::page("<html>\nvar groupNames\n"));
  const std::string banner = "  ---   \nError parsing item names!\n  ---   \n";
  const auto printed = update_at(noon + 24h);
  EXPECT_THAT(printed, HasSubstr(banner + "  0 items, data:\n      []\n" + banner + "Nothing recognised"));
  EXPECT_THAT(printed, HasSubstr("\nError parsing semirares!\n"));
  EXPECT_THAT(printed, EndsWith("Data files updated.\n"));
  EXPECT_EQ(cache(), before);

  std::filesystem::remove_all("cache");
  update_at(noon);
  EXPECT_THAT(cache(), ElementsAre(Pair("choice-spoilers", "[]"), Pair("faxbot-monsterlist", "[]"),
                                   Pair("pulverize-groups", "[]"), Pair("recipes", "[]")));
}

TEST_F(Update, ASecondCallReturnsWhileOneRuns) {
  sources.route("/bot/faxbot/faxbot.xml", [&](const auto& request) {
    updater.update_data_files_at(noon + 100h);
    return game.handle(request);
  });
  EXPECT_EQ(update_at(noon), "Downloading data files...\nData files updated.\n");
}

TEST_F(Update, TheLatestVersionMustLookLikeOne) {
  const std::string longest(100, '1');
  const base::TextPairs cases{
      {"3 .1-a\xA0\r\n", "3.1-a"}, {longest, longest}, {longest + "1", "?"}, {" ", "?"}, {"a_b", "?"}};
  for (const auto& [answer, version] : cases) {
    maker.route("/wayhouse/latest-version", standin::answer(404, answer));
    EXPECT_EQ(get_latest_version({}), version);
  }
}

}  // namespace
}  // namespace wayhouse::gamedata
