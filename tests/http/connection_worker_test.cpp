#include "http/connection_worker.h"

#include <latch>

#include "base/errors.h"
#include "http/request.h"
#include "standin/server.h"
#include "support/sandbox.h"

namespace wayhouse::http {
namespace {

standin::Reply echo(const standin::Request& request) { return standin::page(request.param("n")); }

Request request_for(const std::string& path, const text::PostParams& form = {}) {
  return mkHTTPRequest("ua", std::nullopt, text::mkUri("http://game" + path), form);
}

/// For each request the body of the answer, or "failed: " and the cause. Those whose path is "/status" are
/// repeatable.
std::vector<std::future<std::string>> ask_together(ConnectionWorker& worker, std::vector<Request> requests) {
  std::vector<QueuedRequest> items;
  std::vector<std::future<std::string>> answers;
  for (auto& request : requests) {
    const auto promise = std::make_shared<std::promise<std::string>>();
    answers.push_back(promise->get_future());
    const bool repeatable = request.uri.path == "/status";
    items.push_back({std::move(request),
                     [promise](Reply reply) {
                       const auto* response = std::get_if<Response>(&reply);
                       promise->set_value(response ? response->body : "failed: " + base::describe(std::get<1>(reply)));
                     },
                     repeatable});
  }
  worker.submit(std::move(items));
  return answers;
}

std::future<std::string> ask(ConnectionWorker& worker, const std::string& path, const text::PostParams& form = {}) {
  return std::move(ask_together(worker, {request_for(path, form)}).front());
}

class PersistentConnection : public Sandbox {
 protected:
  const ReservedPort port;
  std::optional<standin::Server> server{std::in_place, echo, standin::ServerOptions{.port = port.number()}};
};

TEST_F(PersistentConnection, PipelinedRequestsComeBackToTheirCallersAcrossReplacements) {
  server->route("/", [](const standin::Request& request) {
    const auto n = request.param("n");
    auto reply = standin::page(n, {{"Connection", n == "100" || n == "101" ? "close" : "keep-alive"}});
    if (n == "0") reply.held_until_request = 80;
    return reply;
  });
  const auto before = Footprint::of();
  {
    ConnectionWorker worker(server->url(), {});
    std::vector<std::future<std::string>> answers;
    for (int n = 0; n < 500; ++n) answers.push_back(ask(worker, fmt::format("/?n={}", n)));
    for (int n = 0; n < 500; ++n) ASSERT_EQ(answers[n].get(), std::to_string(n));
    EXPECT_TRUE(eventually([&] { return server->open_connections() == 1; }));
  }
  std::map<int, int> per_connection;
  for (const auto& request : server->requests()) ++per_connection[request.connection];
  EXPECT_THAT(per_connection, ElementsAre(Pair(1, 80), Pair(2, 21), Pair(3, 1), Pair(4, 80), Pair(5, 80), Pair(6, 80),
                                          Pair(7, 80), Pair(8, 78)));
  EXPECT_TRUE(eventually([&] { return Footprint::of() == before; }));
}

TEST_F(PersistentConnection, AFailureCostsOneRequestWhichIsNotRepeated) {
  const std::vector<std::pair<standin::Reply, std::string>> cases{
      {{"HTTP/1.1 200 OK\r\n", standin::Then::close}, "end of file"},
      {{"HTTP/1.1 200 OK\r\n", standin::Then::reset}, "reset by peer"},
      {{"nonsense\r\n\r\n"}, "user error (the server's answer could not be read: ErrorParse"},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf", standin::Then::close}, "before the end of the body"}};
  ConnectionWorker worker(server->url(), {});
  EXPECT_EQ(ask(worker, "/?n=fine").get(), "fine");
  for (auto [reply, cause] : cases) {
    reply.held_until_request = 3;  // The last good request, the bad one, and the one behind it.
    server->route("/bad", reply);
    auto failing = ask(worker, "/bad");
    auto behind_it = ask(worker, "/?n=fine");
    EXPECT_THAT(failing.get(), HasSubstr(cause));
    EXPECT_EQ(behind_it.get(), "fine");
  }
  EXPECT_THAT(server->requests("/bad"), SizeIs(cases.size()));
  EXPECT_THAT(console(), MatchesRegex("(log_http:HTTP head exception: [^\n]+\n){2}"));
}

TEST_F(PersistentConnection, ARequestThatAClosedConnectionLeftUnreadGoesOutAgainOnce) {
  server.reset();
  server.emplace(echo, standin::ServerOptions{.port = port.number(), .after_each_answer = standin::Then::close});
  server->route("/dropped", standin::Reply{.then = standin::Then::close});
  ConnectionWorker worker(server->url(), {});
  auto answers = ask_together(worker, {request_for("/?n=1"), request_for("/?n=2"), request_for("/?n=3")});
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(answers[n - 1].get(), std::to_string(n));

  // Ending a connection without an answer is a failure where no earlier answer could have told the server to stop.
  answers = ask_together(worker, {request_for("/?n=4"), request_for("/dropped"), request_for("/?n=5")});
  EXPECT_EQ(answers[0].get(), "4");
  EXPECT_THAT(answers[1].get(), HasSubstr("end of file"));
  EXPECT_EQ(answers[2].get(), "5");
  std::vector<int> connections;
  for (const auto& request : server->requests()) connections.push_back(request.connection);
  EXPECT_THAT(connections, ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_THAT(console(), MatchesRegex("log_http:HTTP head exception: end of file\n"));
}

TEST_F(PersistentConnection, ARequestThatAResetBehindAnAnswerLeftUnansweredGoesOutAgainOnce) {
  server->route("/status", standin::page("status"));
  server->route("/last", standin::Reply{standin::page("last").bytes, standin::Then::reset});
  for (const auto* behind : {"/status", "/?n=page"}) {
    SCOPED_TRACE(behind);
    ConnectionWorker worker(server->url(), {});
    auto answers = ask_together(worker, {request_for("/last"), request_for(behind)});
    EXPECT_EQ(answers[0].get(), "last");
    EXPECT_EQ(answers[1].get(), behind == "/status"s ? "status" : "page");
  }
  EXPECT_THAT(server->requests("/status"), SizeIs(1));
  EXPECT_THAT(server->requests("/"), SizeIs(1));
}

// Through a proxy that takes one request per connection, every request stands first on its link.
TEST_F(PersistentConnection, ARequestThatChangesNothingGoesOutAgainOnceAtABreakAlsoFirstOnItsLink) {
  const auto direct = server->url();
  for (const auto& url : {direct, "proxy" + direct.substr(direct.find(':'))}) {
    for (const auto then : {standin::Then::close, standin::Then::reset}) {
      for (const int breaks : {1, 1000}) {
        SCOPED_TRACE(fmt::format("{}, {} breaks by {}", url, breaks, then == standin::Then::close ? "close" : "reset"));
        server->forget_requests();
        const auto asked = std::make_shared<std::atomic<int>>(0);
        for (const auto* path : {"/status", "/page"}) {
          server->route(path, [=](const standin::Request&) {
            return ++*asked <= breaks ? standin::Reply{.then = then} : standin::page("answered");
          });
        }
        const auto first_on_a_link = [&](const char* path) {
          ConnectionWorker worker(url, {});
          return ask(worker, path).get();
        };
        EXPECT_THAT(first_on_a_link("/status"), HasSubstr(breaks == 1 ? "answered" : "failed"));
        EXPECT_THAT(server->requests("/status"), SizeIs(2));
        asked->store(0);
        EXPECT_THAT(first_on_a_link("/page"), HasSubstr("failed"));
        EXPECT_THAT(server->requests("/page"), SizeIs(1));
      }
    }
  }
}

// The game may have played a request that it reset without an answer: then it sees it twice.
TEST_F(PersistentConnection, ARequestResetBeforeItsAnswerGoesOutAgainOnceAlsoWhereAWriteHeardOfTheResetFirst) {
  server->route("/reset", standin::Reply{.then = standin::Then::reset});
  ConnectionWorker worker(server->url(), {});
  std::latch reset_heard(1);
  std::vector<QueuedRequest> first;
  first.push_back({request_for("/?n=1"), [&](const Reply&) { reset_heard.wait(); }});
  worker.submit(std::move(first));
  auto reset = ask(worker, "/reset");
  ASSERT_TRUE(eventually([&] { return !server->requests("/reset").empty() && server->open_connections() == 0; }));
  auto behind_it = ask(worker, "/?n=2");  // Its write hears of the reset, so that the read meets only the end.
  reset_heard.count_down();
  EXPECT_THAT(reset.get(), HasSubstr("reset by peer"));
  EXPECT_EQ(behind_it.get(), "2");
  const auto requests = server->requests("/reset");
  ASSERT_THAT(requests, SizeIs(2));
  EXPECT_EQ(requests[1].connection, requests[0].connection + 1);
}

// A request that the server holds back until the one behind it has come is answered only where that one is written
// without waiting.
TEST_F(PersistentConnection, ThroughAProxyAndAfterAServerDroppedWhatWasWrittenBehindAnAnswerRequestsGoOneAtATime) {
  server->route("/held", standin::Reply{.bytes = standin::page("held").bytes, .held_until_request = 2});
  const auto pipelines = [&](const std::string& url) {
    ConnectionWorker worker(url, {.silence_limit = 1s});
    auto answers = ask_together(worker, {request_for("/held"), request_for("/?n=behind")});
    EXPECT_EQ(answers[1].get(), "behind");
    const auto held = answers[0].get();
    EXPECT_THAT(held, testing::AnyOf("held", HasSubstr("timed out")));
    return held == "held";
  };
  const auto direct = server->url();
  EXPECT_TRUE(pipelines(direct));
  EXPECT_FALSE(pipelines("proxy" + direct.substr(direct.find(':'))));

  server.reset();
  server.emplace(echo, standin::ServerOptions{.port = port.number(), .after_each_answer = standin::Then::close});
  server->route("/held", standin::Reply{.bytes = standin::page("held").bytes, .held_until_request = 2});
  EXPECT_TRUE(pipelines(direct));
  ConnectionWorker worker(direct, {.silence_limit = 1s});
  auto answers = ask_together(worker, {request_for("/?n=1"), request_for("/?n=2")});  // One behind an answer is enough.
  for (int n = 1; n <= 2; ++n) EXPECT_EQ(answers[n - 1].get(), std::to_string(n));
  answers = ask_together(worker, {request_for("/held"), request_for("/?n=behind")});
  EXPECT_THAT(answers[0].get(), HasSubstr("timed out"));
  EXPECT_EQ(answers[1].get(), "behind");
}

TEST_F(PersistentConnection, ATimeOutFailsAllThatWasWrittenAndOnlyThat) {
  server->route("/stalls", standin::Reply{.delay = 1h});
  // The last one is held back by the limit of 80 requests, or by a form that the socket has no room for.
  for (const auto& [written, form] : {std::pair(79, ""s), std::pair(1, std::string(16 << 20, 'x'))}) {
    std::vector requests{request_for("/stalls")};
    requests.resize(1 + written,
                    {{.path = "/written"}, "POST", {{"Content-Length", std::to_string(form.size())}}, form});
    requests.push_back(request_for("/?n=fine"));
    ConnectionWorker worker(server->url(), {.silence_limit = 2s});
    auto answers = ask_together(worker, std::move(requests));
    for (int n = 0; n <= written; ++n) EXPECT_THAT(answers[n].get(), HasSubstr("timed out"));
    EXPECT_EQ(answers.back().get(), "fine");
  }
  EXPECT_THAT(server->requests("/written"), IsEmpty());
}

TEST_F(PersistentConnection, InterimAnd417AnswersMakeNothingGoOutTwice) {
  server->route("/continue", standin::Reply{"HTTP/1.1 100 Continue\r\n\r\n" + standin::page("done").bytes});
  server->route("/refuse", standin::answer(417, "no"));
  ConnectionWorker worker(server->url(), {});
  EXPECT_EQ(ask(worker, "/continue", {{{"a", "1"}}}).get(), "done");
  EXPECT_EQ(ask(worker, "/refuse", {{{"a", "1"}}}).get(), "no");
  EXPECT_EQ(ask(worker, "/?n=next").get(), "next");
  ASSERT_THAT(server->requests(), SizeIs(3));
  EXPECT_EQ(server->requests().back().connection, 1);
}

TEST_F(PersistentConnection, RequestsAndAnswersLargerThanTheSocketsBuffersPassEachOther) {
  const std::string large(6 << 20, 'x');
  ConnectionWorker worker(server->url(), {});
  auto first = ask(worker, "/", {{{"n", large + "1"}}});
  auto second = ask(worker, "/", {{{"n", large + "2"}}});
  EXPECT_TRUE(first.get() == large + "1");
  EXPECT_TRUE(second.get() == large + "2");
}

TEST_F(PersistentConnection, AServerThatIsDownFailsRequestsUntilItIsBack) {
  const auto url = server->url();
  server.reset();
  ConnectionWorker worker(url, {});
  for (int round = 0; round < 2; ++round) {
    EXPECT_THAT(ask(worker, "/").get(), HasSubstr("connect to " + url.substr(7) + ": Connection refused"));
    server.emplace(echo, standin::ServerOptions{.port = port.number()});
    EXPECT_EQ(ask(worker, "/?n=back").get(), "back");
    server.reset();
  }
}

TEST_F(PersistentConnection, IdleAndClosedConnectionsAreReplacedBeforeUse) {
  ConnectionWorker worker(server->url(), {});
  EXPECT_EQ(ask(worker, "/?n=1").get(), "1");
  server->close_connections();
  ASSERT_TRUE(eventually([&] { return server->open_connections() == 0; }));
  EXPECT_EQ(ask(worker, "/?n=2").get(), "2");

  // The machine sleeps: the time of day leaps, and no timer fires.
  std::atomic<base::UtcTime> now = base::now();
  ConnectionWorker sleeper(server->url(), {.clock = [&] { return now.load(); }});
  for (const auto sleep : {60s, 61s, -3600s, 0s}) {
    ask(sleeper, "/idle").get();
    now = now.load() + sleep;
  }
  const auto requests = server->requests("/idle");
  EXPECT_EQ(requests.at(0).connection, requests.at(1).connection);
  EXPECT_NE(requests.at(1).connection, requests.at(2).connection);
  EXPECT_NE(requests.at(2).connection, requests.at(3).connection) << "the clock was set back";

  server->route("/unanswered", standin::Reply{.delay = 1h});
  ConnectionWorker interrupted(server->url(), {.silence_limit = 2s, .clock = [&] { return now.load(); }});
  ask(interrupted, "/unanswered");
  ASSERT_TRUE(eventually([&] { return !server->requests("/unanswered").empty(); }));
  now = now.load() + 1h;
  EXPECT_EQ(ask(interrupted, "/?n=awake").get(), "awake");
}

TEST_F(PersistentConnection, AConnectionWithARequestInFlightIsNotIdle) {
  server->route("/slow", standin::Reply{.bytes = standin::page("slow").bytes, .held_until_request = 3});
  std::atomic<base::UtcTime> now = base::now();
  ConnectionWorker worker(server->url(), {.silence_limit = 5s, .clock = [&] { return now.load(); }});
  EXPECT_EQ(ask(worker, "/?n=first").get(), "first");
  now = now.load() + 57s;
  auto slow = ask(worker, "/slow");
  ASSERT_TRUE(eventually([&] { return !server->requests("/slow").empty(); }));
  now = now.load() + 4s;
  auto quick = ask(worker, "/?n=quick");  // The slow one waits for it, on the same connection.
  EXPECT_EQ(slow.get(), "slow");
  EXPECT_EQ(quick.get(), "quick");
  EXPECT_EQ(server->requests().back().connection, 1);
}

TEST_F(PersistentConnection, AnIdleConnectionIsClosedAndNoneIsOpenedUnasked) {
  ConnectionWorker unused(server->url(), {});
  ConnectionWorker worker(server->url(), {.idle_limit = 20ms});
  server->route("/slow", standin::Reply{.bytes = standin::page("not idle").bytes, .delay = 100ms});
  for (const int connection : {1, 2}) {
    EXPECT_EQ(ask(worker, "/slow").get(), "not idle");
    EXPECT_EQ(server->requests().back().connection, connection);
    ASSERT_TRUE(eventually([&] { return server->open_connections() == 0; }));
  }
}

TEST_F(PersistentConnection, StoppingFailsEveryWaiter) {
  server->route("/stuck", standin::Reply{.delay = 1h});
  ConnectionWorker worker(server->url(), {});
  auto first = ask(worker, "/stuck");
  auto second = ask(worker, "/");
  ASSERT_TRUE(eventually([&] { return !server->requests().empty(); }));
  worker.stop();
  EXPECT_THAT(first.get(), StartsWith("failed: "));
  EXPECT_THAT(second.get(), HasSubstr("shut down"));
  EXPECT_THAT(ask(worker, "/").get(), HasSubstr("shut down"));
}

}  // namespace
}  // namespace wayhouse::http
