// Measures the real program, with the shipped scripts and all logging on, side by side with its references.

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <fmt/core.h>
#include <sqlite3.h>

#include "base/strings.h"
#include "http/connection.h"
#include "http/limits.h"
#include "platform/files.h"
#include "samples.h"
#include "slow_link.h"
#include "storage/database.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/tinyproxy.h"

namespace wayhouse::bench {
namespace {

constexpr auto round_trip = 20ms;

// The game's store of the copy of the state: it holds nothing, and takes every upload.
constexpr auto upstream_servers = R"(
  keepalive_requests 1000000;
  server {{ listen 127.0.0.1:{port}; root {root}; location = /actionbar.php {{ return 200 "{{}}"; }} }})";

// The text passes through fmt::format, so nginx's own braces are doubled. The trailing slash of
// proxy_pass swaps /game/ for /, so /game/page.php reaches the upstream as /page.php. HTTP/1.1 and
// the empty Connection header let nginx keep its upstream connections open. Page and status are
// fetched side by side, but only the page is sent on.
constexpr auto peer_servers = R"(
  upstream game {{ server 127.0.0.1:{upstream}; keepalive 8; keepalive_requests 1000000; }}
  server {{
    listen 127.0.0.1:{port};
    location /game/ {{ internal; proxy_pass http://game/; proxy_http_version 1.1; proxy_set_header Connection ""; }}
    location / {{
      content_by_lua_block {{
        local page, status = ngx.location.capture_multi({{ {{ "/game/page.php" }}, {{ "/game/api.php" }} }})
        ngx.print(page.body)
      }}
    }}
  }})";

// Starts all 50 requests before it waits for the first, so that they can overlap. The last text
// becomes the page that load_page() checks.
constexpr auto fifty_pages_script = R"(return function()
  local pending, text = {}
  for i = 1, 50 do pending[i] = async_submit_page("GET", "/page.php") end
  for i = 1, 50 do text = pending[i]() end
  return text, "/page.php"
end)";

constexpr auto twenty_changes_script = R"(return function()
  for i = 1, 20 do set_state("day", "change " .. i, tostring(os.clock())) end
  return submit_page("GET", "/page.php")
end)";

/// One request on a new connection, as a browser makes it.
std::string get(const ReservedPort& port, std::string_view target) {
  // HTTP/1.0 lets the end of the connection mark the end of the answer. The result begins with the
  // status line, so callers find the status code at offset 9, after "HTTP/1.1 ".
  http::PlainConnection connection(http::connectTo({"127.0.0.1", port.number()}, {}), 10min);
  connection.connPut(fmt::format("GET {} HTTP/1.0\r\nCookie: PHPSESSID=bench\r\n\r\n", target));
  connection.connFlush();
  return connection.connGetContents();
}

std::string post(const ReservedPort& port, std::string_view target, std::string_view form) {
  http::PlainConnection connection(http::connectTo({"127.0.0.1", port.number()}, {}), 10min);
  connection.connPut(fmt::format("POST {} HTTP/1.0\r\nCookie: PHPSESSID=bench\r\nContent-Length: {}\r\n\r\n{}", target,
                                 form.size(), form));
  connection.connFlush();
  return connection.connGetContents();
}

void require(bool condition, std::string_view what) {
  if (!condition) throw std::runtime_error(fmt::format("the benchmark went wrong: {}", what));
}

void await_answer(const ReservedPort& port, std::string_view target) {
  const auto answers = [&] { require(get(port, target).substr(9, 3) == "200", target); };
  require(eventually([&] { return failure_of(answers) == "(no failure)"; }), "a server does not start");
}

void load_page(const ReservedPort& port) {
  // The same page that run() writes to page.php, built once. The answer must end with it byte for
  // byte, after fewer than 300 bytes of headers, so a page altered on the way ends the run.
  static const auto page = sample_page(0);
  const auto answer = get(port, "/page.php");
  require(answer.ends_with(page) && answer.size() < page.size() + 300, "a wrong page");
}

void load_report(const ReservedPort& port, std::string_view log, int turns) {
  const auto report = get(port, fmt::format("/custom-logs?which={}&pwd=1", log));
  require(base::contains(report, fmt::format("({})", turns)), "the report");
}

/// The median time of each piece of work, in milliseconds. They take turns, so that all see the same machine.
template <typename... Work>
auto medians(int rounds, int runs_per_round, Work... work) {
  // One list of samples per piece of work: 10 rounds of 500 runs fill each with 5,000. Both counts
  // must be at least 1, or there is no middle sample to take.
  std::array<std::vector<double>, sizeof...(work)> times;
  const auto measure = [&](auto& action, std::vector<double>& into) {
    for (int run = 0; run < runs_per_round; ++run) {
      const auto start = std::chrono::steady_clock::now();
      action();
      into.push_back((std::chrono::steady_clock::now() - start) / 1.0ms);
    }
  };
  for (int round = 0; round < rounds; ++round) {
    // The fold over the comma runs from left to right, so `which` pairs each piece of work with
    // its own list. One piece finishes its runs before the next begins, which measure_report()
    // relies on for its clean-up.
    std::size_t which = 0;
    (measure(work, times[which++]), ...);
  }
  std::array<double, sizeof...(work)> result{};
  // Sorts a copy and takes the middle: the eleventh of 21 samples, or the upper of the two middle
  // ones if their number is even.
  std::ranges::transform(times, result.begin(),
                         [](auto samples) { return std::ranges::sort(samples), samples[samples.size() / 2]; });
  return result;
}

void print_row(std::string_view work, double figure, std::string_view unit, std::string_view verdict,
               std::string_view details) {
  fmt::print("{:<42} {:6.2f} {:<11} ({})\n    {}\n", work, figure, unit, verdict, details);
}

void print_row(std::string_view work, double figure, std::string_view unit, double must, double aim,
               std::string_view details) {
  // Lower is better, and `must` should not be below `aim`. With a limit of 1.1 and an aim of 1.03,
  // a figure of 1.05 is within the limit. A miss is only printed; the exit code stays the same.
  const auto* verdict = figure <= aim ? "aim reached" : figure <= must ? "within the limit" : "MISSED";
  print_row(work, figure, unit, fmt::format("limit {}, aim {}: {}", must, aim, verdict), details);
}

class Nginx {
 public:
  /// `servers` is the inside of the http block.
  explicit Nginx(std::string_view servers, const std::string& upstream = "", std::string_view modules = "") {
    // nginx resolves relative paths against its own prefix, not the current directory, so the
    // configuration gets absolute ones.
    const auto root = std::filesystem::current_path().native();
    const auto config = fmt::format("{}/nginx-{}.conf", root, port.number());
    const auto http = fmt::format(fmt::runtime(servers), fmt::arg("port", port.number()), fmt::arg("root", root),
                                  fmt::arg("upstream", upstream));
    std::string temporaries;
    for (const auto* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      temporaries += fmt::format("{}_temp_path {}; ", kind, root);
    // Without a daemon or a master process, the process started below is the server itself, and
    // process_ controls it directly.
    platform::write_file(
        config,
        fmt::format("{} daemon off; master_process off; pid {}.pid; events {{}} http {{ access_log off; {} {} }}",
                    modules, config, temporaries, http));
    process_.emplace(std::vector<std::string>{"nginx", "-e", "stderr", "-c", config}, "errors");
    await_answer(port, "/page.php");
  }

  const ReservedPort port;

 private:
  std::optional<Process> process_;
};

class Wayhouse {
 public:
  /// Through the upstream proxy at `proxy`, if one is named.
  explicit Wayhouse(const ReservedPort& game, const std::string& proxy = "") {
    // Starts without the state that an earlier proxy left. They share this home directory, so one
    // must have stopped before the next is made.
    std::filesystem::remove_all("home/state");
    // exec puts the program in the place of the shell, so the process id leads to the program's
    // own memory figures and SIGTERM reaches it directly.
    const auto command = fmt::format(
        "WAYHOUSE_PORT={} WAYHOUSE_SERVER=http://127.0.0.1:{} WAYHOUSE_DIRECTORY=home WAYHOUSE_LAUNCH_BROWSER=0 {} "
        "exec "
        "'{}' >console",
        port.number(), game.number(), proxy.empty() ? "" : "WAYHOUSE_USE_PROXY_SERVER=" + proxy, WAYHOUSE_PROGRAM);
    process_.emplace(std::vector<std::string>{"sh", "-c", command}, "errors");
    // This path must leave no row in the log, since the counts passed to finish() cover only the
    // page loads made later.
    await_answer(port, "/wayhouse-test");
  }

  double peak_mebibytes() const { return mebibytes("VmHWM:"); }
  double resident_mebibytes() const { return mebibytes("VmRSS:"); }

  /// Stops it and checks that it logged every page.
  void finish(std::size_t pages) {
    // Rows are counted only after the program has ended, when its writes are done. The number must
    // match exactly, so extra rows fail as well. Removing the log lets the next proxy count from
    // zero.
    constexpr auto log = "home/logs/raw/Hero-1.ascension-log.sqlite3";
    process_->signal(SIGTERM);
    require(process_->wait() == 0 && query(log, "SELECT idx FROM pageloads").size() == pages, "rows are missing");
    platform::remove_file(log);
  }

  const ReservedPort port;

 private:
  double mebibytes(std::string_view field) const {
    // The kernel gives these fields in kB. From "VmHWM:   65536 kB" std::stod skips the spaces,
    // reads 65536 and stops at the unit, which makes 64 MiB.
    const auto status = platform::read_file(fmt::format("/proc/{}/status", process_->id()));
    return std::stod(status.substr(status.find(field) + field.size())) / 1024;
  }

  std::optional<Process> process_;
};

void measure_pages(const Nginx& upstream) {
  const Nginx peer(peer_servers, std::to_string(upstream.port.number()),
                   "load_module /usr/lib/nginx/modules/ndk_http_module.so; load_module "
                   "/usr/lib/nginx/modules/ngx_http_lua_module.so;");
  Wayhouse wayhouse(upstream.port);
  const auto [direct, with_peer, ours] = medians(
      10, 500, [&] { load_page(upstream.port); }, [&] { load_page(peer.port); }, [&] { load_page(wayhouse.port); });
  wayhouse.finish(5000);
  print_row("a page, against nginx with Lua", ours / with_peer, "times", 2, 1,
            fmt::format("direct {:.3f} ms, nginx with Lua {:.3f} ms, wayhouse {:.3f} ms", direct, with_peer, ours));

  // A new process, because the peak covers a process's whole life. Nothing takes turns with it
  // here, so the 5,000 loads follow one another directly.
  Wayhouse without_pause(upstream.port);
  const auto [each] = medians(1, 5000, [&] { load_page(without_pause.port); });
  print_row("peak memory over 5,000 pages", without_pause.peak_mebibytes(), "MiB", 64, 32,
            fmt::format("{:.3f} ms each, back to back", each));
  without_pause.finish(5000);
}

/// As many fields as a browser's request may have, and as large as it may be, of `filler` bytes.
std::string largest_form(char filler = 'x') {
  // The 3 bytes are "f=" and the "&" between fields. Were the limits 1,000 bytes and 10 fields,
  // each field would have 99 bytes and 10 of them joined 999, and the last line would add one byte
  // of filler.
  const std::string field = "f=" + std::string(http::max_browser_body_size / http::max_form_fields - 3, filler);
  std::string form = field;
  while (form.size() + field.size() + 1 <= http::max_browser_body_size) form.append("&").append(field);
  return form.append(http::max_browser_body_size - form.size(), filler);
}

/// The peak of one form, in a proxy of its own. Returns it, and the peak before it.
std::pair<double, double> peak_with_form(const Nginx& upstream, const std::string& form) {
  // A process's peak never falls, so a second form in the same proxy could hide behind the first.
  // The page load brings the ordinary cost of serving into `before`.
  Wayhouse wayhouse(upstream.port);
  load_page(wayhouse.port);
  const auto before = wayhouse.peak_mebibytes();
  require(post(wayhouse.port, "/page.php", form).substr(9, 3) == "200", "the form");
  const auto peak = wayhouse.peak_mebibytes();
  wayhouse.finish(2);
  return {peak, before};
}

void measure_largest_form(const Nginx& upstream) {
  const auto form = largest_form();
  // Each byte above 127 is printed as four in the logs.
  const auto [plain, before] = peak_with_form(upstream, form);
  const auto [high, ignored] = peak_with_form(upstream, largest_form('\xe9'));
  print_row("peak memory with the largest form", std::max(plain, high), "MiB", "no target",
            fmt::format("{:.0f} MiB of bytes above 127, {:.0f} MiB of others, {:.0f} MiB before; {} fields in {} bytes",
                        high, plain, before, base::split(form, '&').size(), form.size()));
}

/// The largest form that is served without waiting for a turn (server/large_forms.h): 1,023 fields in 64,361 bytes.
std::string largest_lesser_form() {
  // The first field takes 61 bytes and the 1,022 others 62 each with their "&", 63,425 together.
  // The last line gives the remaining 936 bytes to the last field.
  std::string form = "f=" + std::string(59, 'x');
  for (int field = 1; field < 1'023; ++field) form.append("&f=").append(59, 'x');
  return form.append(64'361 - form.size(), 'x');
}

/// What a web page can make the browser send at once, whatever the player does.
void measure_form_burst(const Nginx& upstream, int forms, const std::string& form, std::string_view name) {
  Wayhouse wayhouse(upstream.port);
  load_page(wayhouse.port);
  const auto before = wayhouse.resident_mebibytes();
  std::vector<std::future<std::string>> answers;
  // std::launch::async gives each form its own thread, so none waits for get() to start it. The
  // threads use `wayhouse` and `form` by reference; if a check throws, the futures are destroyed
  // before `wayhouse` and wait for their threads.
  for (int n = 0; n < forms; ++n)
    answers.push_back(std::async(std::launch::async, [&] { return post(wayhouse.port, "/page.php", form); }));
  for (auto& answer : answers) require(answer.get().substr(9, 3) == "200", "a form of the burst");
  std::this_thread::sleep_for(3s);
  print_row(
      fmt::format("peak memory in a burst of {} {}", forms, name), wayhouse.peak_mebibytes(), "MiB", 400, 200,
      fmt::format("{:.0f} MiB before it; {} fields in {} bytes", before, base::split(form, '&').size(), form.size()));
  print_row("memory 3 s after it, more than before", wayhouse.resident_mebibytes() - before, "MiB", 100, 50,
            fmt::format("{:.0f} MiB", wayhouse.resident_mebibytes()));
  wayhouse.finish(forms + 1);
}

void measure_slow_link(const Nginx& upstream) {
  const ReservedPort far;
  const SlowLink link(far.number(), upstream.port.number(), round_trip);
  Wayhouse wayhouse(far);
  const auto [direct, ours] = medians(5, 20, [&] { load_page(far); }, [&] { load_page(wayhouse.port); });
  print_row("a page, with a 20 ms round trip", ours / direct, "times", 1.1, 1.03,
            fmt::format("direct {:.2f} ms, wayhouse {:.2f} ms", direct, ours));

  const auto shipped = platform::read_file("scripts/intercept.lua");
  platform::write_file("scripts/intercept.lua", fifty_pages_script);
  get(wayhouse.port, "/custom-clear-lua-script-cache?pwd=1");
  const auto [fifty] = medians(1, 21, [&] { load_page(wayhouse.port); });
  wayhouse.finish(100 + 21 * 50);
  // One after another, 50 requests would take at least 50 round trips, or 1,000 ms; the limit of 5
  // allows 100 ms.
  print_row("50 async_submit_page calls, the same link", fifty / static_cast<double>(round_trip.count()), "round trips",
            5, 3, fmt::format("{:.1f} ms", fifty));

  // A proxy may relay pipelined requests to the game as they stand, so each request waits for the answer before it.
  const Tinyproxy tinyproxy;
  Wayhouse proxied(far, tinyproxy.address());
  const auto [through_proxy] = medians(1, 5, [&] { load_page(proxied.port); });
  // The second proxy had to start and be measured with the script of 50 pages in place. The
  // measurements that follow need the shipped one again.
  platform::write_file("scripts/intercept.lua", shipped);
  proxied.finish(5 * 50);
  // Fifty pages and fifty statuses in turn make 100 round trips of 20 ms, or 2,000 ms; the aim
  // leaves room for one more.
  print_row("50 async_submit_page calls, through tinyproxy", through_proxy / static_cast<double>(round_trip.count()),
            "round trips", 120, 101,
            fmt::format("{:.1f} ms, a page and its status one after the other", through_proxy));
}

/// Each change of a day variable uploads the copy of the state, and makes the writes before it first where it can.
void measure_state_changes(const Nginx& upstream) {
  const auto shipped = platform::read_file("scripts/intercept.lua");
  platform::write_file("scripts/intercept.lua", twenty_changes_script);
  Wayhouse wayhouse(upstream.port);
  load_page(wayhouse.port);
  std::optional<storage::Database> reader;
  const auto read_meanwhile = [&] {
    if (reader) return;
    reader.emplace("home/state/character-Hero.state.sqlite3");
    // BEGIN alone takes no lock in SQLite. The SELECT after it starts the read, and the open
    // transaction holds it until reader.reset().
    runDbCommand(*reader, "BEGIN");
    runDbCommand(*reader, "SELECT count(*) FROM sqlite_master");
    // The first change that meets the reader waits for it once.
    load_page(wayhouse.port);
  };
  // Each round makes 10 loads with the reader closed, then 10 with it open. The extra load in
  // read_meanwhile() falls into the first sample of the second kind, an outlier that hardly moves
  // the median.
  const auto [free, with_reader] = medians(
      5, 10, [&] { reader.reset(), load_page(wayhouse.port); }, [&] { read_meanwhile(), load_page(wayhouse.port); });
  reader.reset();
  platform::write_file("scripts/intercept.lua", shipped);
  // One load at the start, 50 without the reader and 55 with it, because read_meanwhile() adds one
  // in each of the 5 rounds: 106 rows.
  wayhouse.finish(1 + 5 * 10 + 5 * 11);
  print_row("20 set_state calls, with a reader", with_reader / free, "times", 1.5, 1.1,
            fmt::format("a page with them: {:.1f} ms, with another program reading the state file {:.1f} ms", free,
                        with_reader));
}

void copy_and_scan(const std::string& log) {
  // The reference for a report is a copy of the log and one pass over both status columns.
  // copy_file throws if its target exists, so "copy" must be gone before the next call.
  std::filesystem::copy_file(log, "copy");
  sqlite3* database = nullptr;
  sqlite3_open("copy", &database);
  const auto ignore_row = [](void*, int, char**, char**) { return 0; };
  require(sqlite3_exec(database, "SELECT statusbefore, statusafter FROM pageloads", ignore_row, nullptr, nullptr) ==
              SQLITE_OK,
          "the scan");
  sqlite3_close(database);
}

void measure_report(const Nginx& upstream) {
  const std::string log = "home/logs/raw/Old-1.ascension-log.sqlite3";
  write_sample_log(log, 10'000);
  const Wayhouse wayhouse(upstream.port);
  const auto report = [&] { load_report(wayhouse.port, "Old-1", 10'000); };
  const auto clean_up = [] {
    for (const auto* file : {"copy", "temp-logparse-file.sqlite3"}) std::filesystem::remove(file);
  };
  // clean_up is a third piece of work only so that it runs between rounds; its time is ignored.
  // With more than one run per round, the second copy would meet the first.
  const auto [reference, ours, ignored] = medians(7, 1, [&] { copy_and_scan(log); }, report, clean_up);
  print_row("a report of 10,000 page loads", ours / reference, "times", 3, 1.5,
            fmt::format("copying and scanning {} MB {:.0f} ms, wayhouse {:.0f} ms in {:.0f} MiB",
                        std::filesystem::file_size(log) / 1'000'000, reference, ours, wayhouse.peak_mebibytes()));
}

void measure_compressed_report(const Nginx& upstream) {
  const std::string log = "home/logs/raw/Finished-1.ascension-log.sqlite3";
  write_sample_log(log, 2'500);
  const auto bzip2 = [](const std::string& arguments) {
    require(std::system(("bzip2 " + arguments).c_str()) == 0, "bzip2");
  };
  bzip2(log);
  const Wayhouse wayhouse(upstream.port);
  // bzip2 -t decompresses without writing a file, so the ratio sets the report against
  // decompression alone.
  const auto [reference, ours] =
      medians(3, 1, [&] { bzip2("-t " + log + ".bz2"); }, [&] { load_report(wayhouse.port, "Finished-1", 2'500); });
  print_row("a report of 2,500 page loads, compressed", ours / reference, "times", "no target",
            fmt::format("bzip2 -t {:.0f} ms, wayhouse {:.0f} ms", reference, ours));
}

void run(std::string_view only) {
  // Beside the build, so that logs go to a real disk.
  const auto directory = std::filesystem::path(WAYHOUSE_PROGRAM).replace_filename("bench-run");
  std::filesystem::remove_all(directory);
  std::filesystem::create_directory(directory);
  // The measurements use paths relative to this directory. WAYHOUSE_PROGRAM and
  // WAYHOUSE_SOURCE_DIR are used after this step too, so they have to be absolute.
  std::filesystem::current_path(directory);
  std::filesystem::copy(WAYHOUSE_SOURCE_DIR "/scripts", "scripts");
  platform::create_directories("home/logs/raw");
  platform::write_file("page.php", sample_page(0));
  platform::write_file("api.php", sample_status(0));
  const Nginx upstream(upstream_servers);
  if (only.empty() || only == "page") measure_pages(upstream);
  if (only.empty() || only == "slow") measure_slow_link(upstream);
  if (only.empty() || only == "state") measure_state_changes(upstream);
  if (only.empty() || only == "report") measure_report(upstream);
  if (only.empty() || only == "compressed") measure_compressed_report(upstream);
  if (only.empty() || only == "form") measure_largest_form(upstream);
  if (only.empty() || only == "burst") {
    measure_form_burst(upstream, 32, largest_form(), "largest forms");
    measure_form_burst(upstream, 100, largest_lesser_form(), "lesser forms");
  }
  // Reached only when nothing has thrown. After a failure the directory stays, with the program's
  // console output, until the next run removes it.
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace wayhouse::bench

int main(int count, char** arguments) {
  try {
    wayhouse::bench::run(count > 1 ? arguments[1] : "");
  } catch (const std::exception& error) {
    fmt::print(stderr, "{}\n", error.what());
    return 1;
  }
}
