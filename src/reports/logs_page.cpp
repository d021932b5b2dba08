#include "reports/logs_page.h"

#include <map>
#include <system_error>

#include <fmt/format.h>

#include "base/console.h"
#include "base/errors.h"
#include "base/notation.h"
#include "platform/files.h"
#include "reports/bzip2.h"
#include "reports/report.h"
#include "reports/stored_logs.h"
#include "storage/database.h"
#include "storage/directories.h"
#include "text/form.h"
#include "text/html.h"

namespace wayhouse::reports {
namespace {

constexpr const char* scratch_file = "temp-logparse-file.sqlite3";

std::string link_to(const LogEntry& log, std::string_view pwd) {
  // Browsers mend a blank by themselves, so names with one are left readable.
  const auto escaped = [](std::string_view value) { return text::encodeFormText(value, " -_.~!$'()*,;:@"); };
  const auto link = fmt::format(R"(<a href="custom-logs?which={0}-{1}&pwd={2}">{1}</a>)", escaped(log.character),
                                log.ascension.decimal, escaped(pwd));
  return log.compressed ? fmt::format("<small>{}</small>", link) : link;
}

std::string list_page(std::string_view pwd) {
  std::map<std::string, std::vector<std::string>> links_by_character;
  for (const auto& log : stored_logs()) links_by_character[log.character].push_back(link_to(log, pwd));
  std::string page =
      "<html><body>Click on a log to parse it. Parsing a log takes several minutes, and the format and features are "
      "still being developed.<table>\n";
  for (const auto& [character, links] : links_by_character) {
    page += fmt::format("<tr><td>{}</td><td>{}</td></tr>\n", text::escape_html(character), fmt::join(links, ", "));
  }
  return page + "</table></body></html>";
}

/// `write` makes the file at the path that it is given.
void fill_scratch_file(const std::function<void(const std::string&)>& write) {
  // Some file systems take emptying and rewriting a file as a reason to push it to disk at once. SQLite would take a
  // write-ahead log that a report cut off left beside the copy into the next one.
  for (const auto& file : {std::string(scratch_file), std::string(scratch_file) + "-wal"}) {
    if (platform::file_exists(file)) platform::remove_file(file);
  }
  platform::UnfinishedFile unfinished(scratch_file);
  write(scratch_file);
  unfinished.keep();
}

void copy_compressed_log(const std::string& path) {
  base::console_line("processing compressed {}", path);
  fill_scratch_file([&](const std::string& scratch_path) {
    auto scratch = platform::File::create(scratch_path);
    auto file = platform::File::open(path);
    bzip2_decompress([&](std::span<char> buffer) { return file.read(buffer); },
                     [&](std::string_view bytes) { scratch.write(bytes); });
    scratch.close();
  });
}

void copy_plain_log(const std::string& path) {
  base::console_line("processing {}", path);
  fill_scratch_file([&](const std::string& scratch_path) {
    if (!platform::file_exists(path))
      throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), path);
    // A log that a login's compression removes meanwhile must not be made anew.
    storage::Database log(path, storage::default_lock_wait, storage::Missing::fail);
    try {
      log.copyTo(scratch_path);
    } catch (const storage::DatabaseError& error) {
      if (!error.locked()) throw;
      throw base::UserError(path + " is in use by another program");
    }
  });
}

void copy_log(const std::string& stem) {
  const auto plain = getFilePath(storage::DirectoryKind::sqlite3_log, stem + std::string(storage::log_extension));
  const auto compressed = plain + std::string(compressed_extension);
  // A login's compression makes the copy before it removes the log: where neither is there, its first row is not.
  if (!platform::file_exists(plain) && !platform::file_exists(compressed)) {
    fill_scratch_file([](const std::string& scratch_path) { platform::File::create(scratch_path).close(); });
    return;
  }
  if (platform::file_exists(compressed)) {
    try {
      copy_compressed_log(compressed);
      return;
    } catch (const std::exception& error) {
      if (!platform::file_exists(plain)) throw;
      base::console_line("  failed: {}", error.what());
    }
  }
  try {
    copy_plain_log(plain);
  } catch (const std::exception&) {
    // A login's compression may have replaced the log by its copy meanwhile.
    if (platform::file_exists(plain) || !platform::file_exists(compressed)) throw;
    copy_compressed_log(compressed);
  }
}

void save_report(const std::string& path, std::string_view report) {
  auto file = platform::File::create(path);
  platform::UnfinishedFile unfinished(path);
  file.write(report);
  file.close();
  unfinished.keep();
}

std::string report_page(const std::string& stem) {
  if (!storage::isPlainFileName(stem)) throw base::UserError("not the name of a log: " + base::show(stem));
  copy_log(stem);
  base::console_line("  parsing log");
  auto report = parse_log_database(scratch_file);
  save_report(fmt::format("parsed-log-{}.html", stem), report);
  base::console_line("log parsing done!");
  return report;
}

}  // namespace

std::string make_logs_page(const std::optional<std::string>& which, std::string_view pwd) {
  return which ? report_page(*which) : list_page(pwd);
}

}  // namespace wayhouse::reports
