/*
 * Plays the game through the proxy in a real browser and reads the resulting log report as a
 * person would see it. Each browser action becomes an HTTP request with a JSON body to a
 * chromedriver process, within one session that the constructor opens. Looking up an element waits
 * for it to appear, which keeps the test in step with page loads.
 */
#include <unistd.h>

#include "http/request.h"
#include "http/response_reader.h"
#include "platform/files.h"
#include "support/proxy.h"
#include "text/json.h"

namespace wayhouse {
namespace {

/// Headless Chromium, driven through the WebDriver protocol.
class Chromium {
 public:
  Chromium() : driver_({"chromedriver", "--silent", "--port=" + std::to_string(port_.number())}, "../driver-errors") {
    // The driver needs a moment before it listens, and until then the call throws, so it is
    // repeated.
    EXPECT_TRUE(eventually([&] { return failure_of([&] { call("GET", "/status"); }) == "(no failure)"; }));
    // The implicit timeout is in milliseconds: an element lookup retries for up to 30 seconds
    // before it fails. Chromium refuses to run as root with its sandbox on, hence the extra
    // argument for user 0.
    const auto session = call(
        "POST", "/session",
        fmt::format(
            R"({{"capabilities":{{"alwaysMatch":{{"timeouts":{{"implicit":30000}},"goog:chromeOptions":{{"args":["--headless",)"
            R"("--disable-gpu","--disable-quic","--disable-background-networking","--disable-component-update",)"
            R"("--disable-dev-shm-usage","--window-size=760,560","--user-data-dir={}"{}]}}}}}}}})",
            (std::filesystem::current_path() / "profile").native(), ::geteuid() == 0 ? R"(,"--no-sandbox")" : ""));
    session_ = "/session/" + *text::find_member_as<std::string>("sessionId", *session.as<text::JsonObject>());
  }

  ~Chromium() {
    // Runs while the driver process still lives, as members are destroyed after this body. A
    // failure must not leave the destructor as an exception, which would end the program.
    failure_of([&] { call("DELETE", session_); });
  }

  void open(const std::string& url) { call("POST", session_ + "/url", fmt::format(R"({{"url":"{}"}})", url)); }

  /// Clicks the link or button with this text, once it is there.
  void click(const std::string& label) {
    // Matches the whole text, not a part of it. The label lands unescaped in an XPath literal
    // inside JSON, so it must hold no quotes or backslashes.
    call("POST", find(fmt::format("(//a|//button)[.='{}']", label)) + "/click", "{}");
  }

  /// The text that a person sees, once the page holds `awaited`, visibly or not.
  std::string visible_text(const std::string& awaited) {
    return *call("GET", find(fmt::format("//body[contains(., '{}')]", awaited)) + "/text").as<std::string>();
  }

  /// Saves a picture beside the program, for people to look at.
  void screenshot(const std::string& name) {
    // WebDriver returns the picture as base64 text, which the shell command below decodes.
    platform::write_file("../picture", *call("GET", session_ + "/screenshot").as<std::string>());
    const auto file = std::filesystem::path(WAYHOUSE_PROGRAM).replace_filename("screenshot-" + name + ".png");
    EXPECT_EQ(std::system(fmt::format("base64 -d ../picture >'{}'", file.native()).c_str()), 0);
  }

 private:
  std::string find(const std::string& xpath) {
    const auto element = call("POST", session_ + "/element", fmt::format(R"({{"using":"xpath","value":"{}"}})", xpath));
    // The reply is an object with a single member, whose value is the element's id, so its key
    // need not be named.
    return session_ + "/element/" + *element.as<text::JsonObject>()->front().value.as<std::string>();
  }

  text::JsonValue call(const std::string& method, const std::string& path, const std::string& json = "") {
    const http::Request request{
        {.path = path}, method, {{"Host", "localhost"}, {"Content-Length", std::to_string(json.size())}}, json};
    http::PlainConnection connection(http::connectTo({"127.0.0.1", port_.number()}, {}), 120s);
    connection.connPut(requestText(request));
    connection.connFlush();
    const auto response = switchResponse(connection, readResponseHead(connection), request, http::Exchange::standard);
    if (!response.status.isSuccess()) throw std::runtime_error(path + ": " + response.body);
    return *text::find_member("value", text::parse_json_object(response.body).value());
  }

  // Declared before the driver, because the driver's command line uses its number.
  const ReservedPort port_;
  Process driver_;
  std::string session_;
};

using RealBrowser = Proxy;

TEST_F(RealBrowser, APlayerLogsInSpendsTurnsAndOpensAReport) {
  // Set before the browser starts, since child processes inherit the environment as it is then.
  for (const auto* variable : {"HOME", "TMPDIR"}) set_env(variable, std::filesystem::current_path().parent_path());
  start();
  Chromium browser;
  browser.open(fmt::format("http://localhost:{}/", port));
  browser.screenshot("login");
  browser.click("Log in");
  int turns = 0;
  for (const auto* day : {"day 1", "day 2"}) {
    EXPECT_THAT(browser.visible_text(day), HasSubstr("Hero, ascension 1"));
    for (const auto* zone : {"The Damp Cellar", "The Damp Cellar", "The Whispering Wood", "The Whispering Wood"}) {
      browser.click(zone);
      // Waiting for the new count, which runs from 1 to 8 over both days, keeps the next click off
      // the old page.
      browser.visible_text(fmt::format("{} turns played", ++turns));
    }
    browser.screenshot("game");
    browser.click("Sleep until tomorrow");
  }
  ASSERT_TRUE(eventually([] { return query(log_file, "SELECT idx FROM pageloads").size() == 11; }));
  browser.click("Ascension logs");
  browser.visible_text("Click on a log");
  browser.screenshot("logs");
  browser.click("1");

  EXPECT_THAT(browser.visible_text("Day 2"),
              AllOf(StartsWith("[1-4] Day 1 (+12 mus, +0 mys, +0 mox) [+]\n"), Not(HasSubstr("Cellar"))));
  browser.click("[+]");
  // Turns 1 and 2 were both spent in the cellar, hence the range; single fights show after the
  // next click.
  EXPECT_THAT(browser.visible_text("[-]"), AllOf(HasSubstr("[1-2] The Damp Cellar"), Not(HasSubstr("a cellar rat"))));
  browser.click("[+]");
  EXPECT_THAT(browser.visible_text("[-]"), HasSubstr("(1) a cellar rat\n(2) a cellar rat\n"));
  browser.click("[+]");
  browser.screenshot("report");
}

}  // namespace
}  // namespace wayhouse
