#pragma once

#include <string_view>

// The one table of a page-load log. Players keep these files for years, and other programs read them.
namespace wayhouse::storage {

inline constexpr std::string_view create_pageloads_sql =
    "CREATE TABLE IF NOT EXISTS pageloads(idx INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, time TEXT NOT NULL, "
    "statusbefore TEXT NOT NULL, statusafter TEXT, statebefore TEXT, stateafter TEXT, sessionid TEXT NOT NULL, "
    "requestedurl TEXT NOT NULL, parameters TEXT, retrievedurl TEXT, pagetext TEXT);";

inline constexpr std::string_view insert_pageload_sql =
    "INSERT INTO pageloads(time, statusbefore, statusafter, statebefore, stateafter, sessionid, requestedurl, "
    "parameters, retrievedurl, pagetext) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

inline constexpr std::string_view select_pageloads_sql =
    "SELECT idx, requestedurl, retrievedurl, statusbefore, statusafter FROM pageloads;";

inline constexpr std::string_view select_pagetext_sql = "SELECT pagetext FROM pageloads WHERE idx = ?;";

}  // namespace wayhouse::storage
