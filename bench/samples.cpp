/*
 * Builds pages, statuses and whole logs from nothing but a number, so the same number gives the
 * same bytes again. The log writer joins the other two: each row holds the status of one turn, the
 * status of the next and a page, so neighbouring rows agree on the status between them.
 */
#include "samples.h"

#include <array>

#include <fmt/core.h>

#include "storage/database.h"
#include "storage/pageloads.h"

namespace wayhouse::bench {

std::string sample_page(int number) {
  constexpr std::array centres{
      "<td>You're fighting <span id='monname'>a cellar rat</span></td>",
      R"(<tr><td style="color: white;" align=center bgcolor=blue><b>Adventure Results:</b></td></tr><tr>)"
      R"(<td style="padding: 5px; border: 1px solid blue;"><center><table><tr><td><center><b>A Nap</b>)",
      R"(<tr><td style="color: white;" align=center bgcolor=blue><b>A Fork in the Path</b></td></tr>)"};
  // Built once and used on both sides of the centre, so 15,000 bytes here make a page of just over
  // 30,000.
  static const auto half = [] {
    std::string rows;
    for (int item = 0; rows.size() < 15'000; ++item) {
      rows += fmt::format(R"(<tr><td style="padding: 2px;"><a href="item.php?id={0}"><b>item {0}</b></a></td>)"
                          "<td>You have seen better, but not in this cellar.</td></tr>\n",
                          item);
    }
    return rows;
  }();
  return fmt::format("<html><body><table>{0}{1}{0}</table></body></html>", half, centres[number % centres.size()]);
}

std::string sample_status(int turns_played) {
  auto status =
      fmt::format(R"({{"status":{{"name":"Hero","pwd":"1","ascensions":"0","daysthisrun":"{0}","turnsplayed":"{1}",)"
                  R"("turnsthisrun":"{1}","rawmuscle":"{1}","rawmysticality":"9","rawmoxie":"9","effects":[],)"
                  R"("lastadv":{{"name":"Zone {2}","container":"area{3}.php"}})",
                  1 + turns_played / 400, turns_played, turns_played / 20, turns_played / 100);
  // After 450 turns the text above says day 2, Zone 22 and area4.php. These fields and the
  // inventory only add bulk, up to 12,000 bytes.
  for (int field = 0; field < 80; ++field) status += fmt::format(R"(,"field{0}":"{0}")", field);
  status += R"(},"inventory":{"1":"1")";
  for (int item = 1000; status.size() < 12'000; ++item) status += fmt::format(R"(,"{}":"{}")", item, item % 30);
  return status + "}}";
}

void write_sample_log(const std::string& path, int page_loads) {
  storage::Database log(path);
  runDbCommand(log, storage::create_pageloads_sql);
  // One transaction for the whole log spares SQLite a commit, with its wait for the disk, after
  // each row.
  runDbCommand(log, "BEGIN");
  for (int turn = 0; turn < page_loads; ++turn) {
    runDbCommand(log, storage::insert_pageload_sql,
                 {"", sample_status(turn), sample_status(turn + 1), "[]", "[]", "", "/adventure.php", std::nullopt,
                  "http://game/fight.php", sample_page(turn)});
  }
  runDbCommand(log, "COMMIT");
}

}  // namespace wayhouse::bench
