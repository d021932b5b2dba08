/*
 * Holds a small fixed text for each data file under its bare name. The game's public_page cuts a
 * request path after its last slash and looks the rest up here, so the directory asked for makes
 * no difference.
 */
#include "standin/game.h"

namespace wayhouse::standin {

const std::map<std::string, std::string>& data_files() {
  // Built once, on the first call, even if several threads arrive together. Being const
  // afterwards, it is read without a lock.
  static const std::map<std::string, std::string> files{
      {"itemdescs.txt",
       "1\n# number, picture, use, name\n"
       "25\t-\t-\tBoris's Helm\n42\t-\t-\tOrcish Frat House blueprints\n007\t-\t-\tPlum Cordial\n"},
      {"fullness.txt", "1\nplum cordial\t1\n"},
      {"inebriety.txt", "1\nPLUM CORDIAL\t2\n"},
      {"spleenhit.txt", "1\n"},
      {"concoctions.txt", "1\nPlum Cordial\tMIX\tplum\tice\nplum brandy\tBSTILL\tplum\n"},
      {"Cardonel.java", "{ \"All The Rave\", SEMIRARE },\n{ \"A Quiet Day\", COMMON },\n"},
      {"68727.user.js", "var advOptions = {\n 12:[\"A Fork in the Path\", \"moss\", \"nothing\"],\n};\n"},
      {"67792.user.js",
       "var worthless = ({\n 10:1,\n});\nvar groupList = ({\n 25:[1,4],\n});\n"
       "var groupNames = [\"Worthless\", \"Dust\"];\n"},
      {"faxbot.xml",
       "<monsterdata>\n<name>Rat</name>\n<actual_name>cellar rat</actual_name>\n<command>rat</command>\n"
       "<category>Vermin</category>\n</monsterdata>\n"},
      {"latest-version", "3.1\n"},
  };
  return files;
}

}  // namespace wayhouse::standin
