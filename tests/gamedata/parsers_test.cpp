#include "gamedata/parsers.h"

#include "support/sandbox.h"

namespace wayhouse::gamedata {
namespace {

using base::show;

TEST(Parsers, ItemsAreJoinedByNameInAnyCase) {
  const auto items = build_item_records({.descriptions = "1\t-\t-\tformat line\n#2\t-\t-\tcomment\n\n007\t\t\t\xC9"
                                                         "clair\tmore\nx\t-\t-\tno number\n3\t-\t-\t\n"
                                                         "-4\t-\t-\ttea",
                                         .fullness = "\n\xE9"
                                                     "CLAIR\t02\n\xE9"
                                                     "clair\t9\ntea \t1\n",
                                         .inebriety = "\ntea\t1.5\ntea\t1\r\nTea\t3\t\n",
                                         .spleen = "\n\xE9"
                                                   "clair\t4\n"});
  EXPECT_EQ(show(items), R"([[("name","\201clair"),("id","7"),("fullness","2"),("spleen","4")],)"
                         R"([("name","tea"),("id","-4"),("drunkenness","3")]])");
  EXPECT_THAT(failure_of([] { build_item_records({"1", "1", "", "1"}); }), HasSubstr("empty"));
}

TEST(Parsers, RecipesAreCocktailsAndStills) {
  EXPECT_EQ(
      show(parse_recipes("first\tMIX\na\tACOCK\tx\t\ty\t\nb\tSCOCK\nc\tMSTILL\tz\t\nd\tBSTILL\tz\tz\ne\tmix\tz\nf")),
      R"x([("a",[("type","cocktailcrafting"),("ingredients","[(1,\"x\"),(2,\"\"),(3,\"y\")]")]),)x"
      R"x(("b",[("type","cocktailcrafting"),("ingredients","[]")]),("c",[("type","still"),("ingredient","\"z\"")])])x");
}

TEST(Parsers, SemiraresRunToTheLastTagOnTheLine) {
  EXPECT_THAT(
      parse_semirares("{\"a\",SEMIRARE}\n{\t\"tab\", SEMIRARE }\nx { \"b\", SEMIRARE }, { \"c\", SEMIRARE }\r\n"),
      ElementsAre("a", "b\", SEMIRARE }, { \"c"));
}

TEST(Parsers, ChoiceSpoilersComeFromTheirTableOnly) {
  const auto script = R"(1:["before","x"],
var advOptions = { 002:["title", "a\"", "b"],
  3:['single'], 
  4:["two"], 5:["on a line"],
  6:[],
  7:["title only"],
  8:["no comma"]
}; 9:["after","x"],)";
  EXPECT_EQ(
      show(parse_choice_spoilers(script)),
      R"([[("choice number","002"),("spoilers","[\"a\\\"\",\"b\"]")],[("choice number","7"),("spoilers","[]")]])");
}

TEST(Parsers, PulverizeGroupsListEntriesBeforeWorthlessItems) {
  const std::string names = "var groupNames = [\"Worthless\", \"Dust\", \"worthless\"];\n";
  const std::string tables =
      "});\nvar worthless = ({ 10:1,\n12:2, 123456789012345678901234567890:10\n99:1});\n"
      "var groupList = ({ 5:[1,0], 06:[\n0], 7:[3], 8:[4294967296],\n});\n";
  EXPECT_EQ(show(parse_pulverize_groups(tables + names)),
            R"([("Worthless",[6,10,123456789012345678901234567890]),("Dust",[5]),("worthless",[])])");
  EXPECT_THAT(failure_of([&] { parse_pulverize_groups(names + names); }), HasSubstr("exactly one line"));
  EXPECT_EQ(failure_of([&] { parse_pulverize_groups(names + "var groupList 1:[,2]"); }),
            R"(InternalError "Error parsing pulverize data")");
  EXPECT_THAT(parse_pulverize_groups("var groupNames\nvar groupList 1:[,2]"), IsEmpty());
}

TEST(Parsers, MonstersNeedEachElementOnce) {
  const std::string body =
      "<name>D&amp;</name><actual_name>a\nb</actual_name>\n<command>c</command><category></category>\n";
  EXPECT_EQ(show(parse_monster_list("<name>list</name>\n<monsterdata>\n" + body + "</monsterdata>\n<monsterdata>\n")),
            R"([[("name","ab"),("command","c"),("category",""),("description","D&amp;")]])");
  EXPECT_THAT(failure_of([&] { parse_monster_list(body + "<command></command>\n</monsterdata>"); }),
              HasSubstr("one command"));
}

}  // namespace
}  // namespace wayhouse::gamedata
