#include "http/one_shot.h"

#include "http/redirects.h"
#include "http/request.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "standin/server.h"
#include "support/sandbox.h"

namespace wayhouse::http {
namespace {

standin::Reply echo_target(const standin::Request& request) { return standin::page(request.target); }

class OneShot : public Sandbox {
 protected:
  Response get(const std::string& url) { return fetchUrlText("ua", url, options); }

  FetchResult follow(const std::string& uri, const std::string& game_url) {
    return requestFollowingRedirects(text::mkUri(uri), {{{"a", "1"}}}, {"old=0", "ua", text::mkUri(game_url)}, options);
  }

  /// What a TLS server with this certificate sees of a form post, or else why the post failed.
  std::string post_over_tls(const std::string& host, const standin::Certificate& certificate, bool old_tls = false) {
    const standin::Server secure([](const auto& request) { return standin::page(request.tls + " " + request.body); },
                                 {.tls = certificate, .old_tls = old_tls});
    // The port 1 in the game's address below is not the one connected to; tls_port decides that.
    // The value outlives this call, while the server it points to does not.
    options.tls_port = secure.port();
    try {
      return *postHttpsForm(text::mkUri("/"), {{{"a", "1"}}}, {{}, "ua", text::mkUri("http://" + host + ":1")}, options)
                  .body;
    } catch (const std::exception& error) {
      // A handshake that fails must do so before the form is sent, so the server may not have seen
      // a request.
      EXPECT_THAT(secure.requests(), IsEmpty());
      return error.what();
    }
  }

  Options options;
  standin::Server server{echo_target};
};

TEST_F(OneShot, GoesDirectlyOrThroughTheProxy) {
  EXPECT_EQ(get(server.url() + "/a?b").body, server.url() + "/a?b");
  EXPECT_THAT(server.requests()[0].headers,
              ElementsAre(Pair("Connection", "close"), Pair("User-Agent", "ua"), Pair("Host", server.url().substr(7))));
  // Only its host and port are used.
  const auto address = server.url().substr(7);
  for (const auto& proxy : {address, address + "/", address + "/some/path?q"}) {
    set_env("WAYHOUSE_USE_PROXY_SERVER", proxy);
    // The https address arrives at a plain server as the request target. With a proxy, the client
    // therefore neither looks up far.invalid nor starts TLS itself.
    EXPECT_EQ(get("https://far.invalid/x").body, "https://far.invalid/x") << proxy;
  }
}

TEST_F(OneShot, FailuresNameTheirCause) {
  EXPECT_EQ(failure_of([&] { get("http://no..host/"); }),
            R"(user error (openTCPConnection: host lookup failure for "no..host"))");
  EXPECT_THAT(failure_of([&] { get("http://127.0.0.1:99999/"); }), HasSubstr("'127.0.0.1:99999' could not be parsed"));
  EXPECT_EQ(console(), "");

  server.route("/", standin::Reply{"HTTP/1.1 700 X\r\n\r\n"});
  const std::string printed = R"(Left (ErrorParse "Invalid response: Response code 700 not recognised"))";
  EXPECT_EQ(failure_of([&] { get(server.url()); }), "user error (doHTTPreq [" + printed + "])");
  EXPECT_EQ(console(), "doHTTPreq: " + printed + "\n");

  server.route("/", standin::Reply{.delay = 1h});
  options.silence_limit = 20ms;
  EXPECT_THAT(failure_of([&] { get(server.url()); }), HasSubstr("timed out"));

  // The value may not carry a scheme or lack a host. A variable set to nothing is also refused; it
  // does not count as having no proxy.
  for (const auto& proxy : {server.url(), ":1/"s, ""s}) {
    set_env("WAYHOUSE_USE_PROXY_SERVER", proxy);
    EXPECT_EQ(failure_of([&] { get(server.url()); }),
              fmt::format(R"(user error (WAYHOUSE_USE_PROXY_SERVER must be host:port, not "{}"))", proxy));
  }
}

TEST_F(OneShot, AFailedConnectNamesTheHostAndPortItTried) {
  const ReservedPort closed;
  const auto refused = [&](const std::string& host) {
    return fmt::format("connect to {}:{}: Connection refused", host, closed.number());
  };
  EXPECT_EQ(failure_of([&] { get(fmt::format("http://localhost:{}/", closed.number())); }), refused("localhost"));
  options.tls_port = closed.number();
  EXPECT_EQ(failure_of([&] {
              postHttpsForm(text::mkUri("/login.php"), {{{"password", "x"}}},
                            {{}, "ua", text::mkUri("http://127.0.0.1/")}, options);
            }),
            refused("127.0.0.1"));
  // Behind a proxy, the connection that fails is the one to the proxy, so the message names that
  // and not far.invalid.
  set_env("WAYHOUSE_USE_PROXY_SERVER", fmt::format("localhost:{}", closed.number()));
  EXPECT_EQ(failure_of([&] { get("http://far.invalid/"); }), refused("localhost"));
}

TEST_F(OneShot, A417IsRepeatedOnce) {
  server.route("/", standin::answer(417, "no"));
  EXPECT_EQ(get(server.url()).status, 417);
  EXPECT_THAT(server.requests(), SizeIs(2));
}

TEST_F(OneShot, TlsWorksWithOldAndCurrentServersAndChecksTheCertificate) {
  const auto by_name = standin::make_certificate("DNS:localhost");
  const auto by_address = standin::make_certificate("IP:127.0.0.1");
  const auto weak = standin::make_certificate("DNS:localhost", 1024);
  set_env("SSL_CERT_FILE", "trusted.pem");

  // SSL_CERT_FILE points OpenSSL at this file. It is rewritten twice below, and each later post
  // must go by the new contents, so the certificates cannot be loaded once and kept for the whole
  // process.
  platform::write_file("trusted.pem", by_name.certificate);
  EXPECT_THAT(post_over_tls("localhost", by_name), MatchesRegex("TLSv1.3 .* localhost a=1"));
  EXPECT_EQ(post_over_tls("localhost", by_name, true), "TLSv1 AES256-SHA localhost a=1");
  EXPECT_THAT(post_over_tls("127.0.0.1", by_name), HasSubstr("IP address mismatch"));
  EXPECT_THAT(post_over_tls("127.0.0.1", by_address), HasSubstr("self-signed"));

  platform::write_file("trusted.pem", by_address.certificate);
  // The dash stands where localhost stood above: no server name is sent for a numeric address.
  EXPECT_THAT(post_over_tls("127.0.0.1", by_address), EndsWith(" - a=1"));
  EXPECT_THAT(post_over_tls("localhost", by_address), HasSubstr("hostname mismatch"));

  platform::write_file("trusted.pem", weak.certificate);
  // This certificate is in the file and its name matches, so its 1024-bit key is the one reason
  // left to refuse it.
  EXPECT_THAT(post_over_tls("localhost", weak, true), HasSubstr("too weak"));
}

TEST_F(OneShot, AServerWithoutSecureRenegotiationIsNotTurnedAway) {
  const ReservedPort port;
  platform::Listener listener(port.number());
  const std::jthread old_server([&] {
    auto socket = listener.accept().value();
    // A TLS 1.0 ServerHello for suite 0x0035 without extensions, and then nothing.
    socket.send("\x16\x03\x01\x00\x2A\x02\x00\x00\x26\x03\x01"s + std::string(32, 'r') + "\x00\x00\x35\x00"s, 30s);
    socket.finish_sending();
    // Reads until the client hangs up. Closing a socket with unread input can reset the
    // connection, and the client would then report that instead of an orderly end.
    for (std::array<char, 4096> unread; socket.receive(unread, 30s) > 0;) {
    }
  });
  options.tls_port = port.number();
  // The client must get past the ServerHello and fail only because nothing follows it.
  EXPECT_EQ(failure_of([&] { get("https://localhost/"); }), "TLS handshake failed: the peer closed the connection");
}

TEST_F(OneShot, RedirectsAreFollowedWithTheNewestCookie) {
  server.route("/dir/a", standin::redirect("/other/b", {{"Set-Cookie", "one=1; path=/"}, {"Set-Cookie", "extra=1"}}));
  // This target has a space, so it is logged as unparsable and then repaired to a+b. It is
  // resolved against the game's address, not against the page that redirected: the result is
  // /dir/c, not /other/c.
  server.route("/other/b", standin::redirect("c?x=a b", {{"set-cookie", "two=2"}}));
  const auto result = follow("a", server.url() + "/dir/");
  EXPECT_EQ(text::uriText(result.uri), server.url() + "/dir/c?x=a+b");
  // The cookies of every hop are collected in order, ahead of the last answer's headers. The next
  // request carries just the first cookie of the latest answer, so extra=1 is not sent.
  EXPECT_THAT(result.headers, ElementsAre(Pair("Set-Cookie", "one=1; path=/"), Pair("Set-Cookie", "extra=1"),
                                          Pair("Set-Cookie", "two=2"), Pair("Content-Length", testing::_)));
  std::string seen;
  for (const auto& request : server.requests()) seen += request.method + " " + request.header("Cookie") + ";";
  EXPECT_EQ(seen, "POST old=0;GET one=1;GET two=2;");
  EXPECT_EQ(console(), "set-cookie_single: one=***\nset-cookie_single: two=***\nparseuriref fail: \"c?x=a b\"\n");
}

TEST_F(OneShot, BadRedirectsFail) {
  server.route("/loop", standin::redirect("/loop"));
  EXPECT_EQ(failure_of([&] { follow("/loop", server.url()); }), "user error (more than 20 redirects)");
  // The first request and 20 redirects make 21; the answer to the last one is a redirect too many.
  EXPECT_THAT(server.requests(), SizeIs(21));
  server.route("/same", standin::answer(304, ""));
  EXPECT_EQ(failure_of([&] { follow("/same", server.url()); }),
            R"(InternalError "Error parsing redirect: No location header")");
}

TEST(Redirects, OnlyTheSchemeHostAndPortOfTheGameServerAreOnIt) {
  const struct {
    const char* target;
    const char* server;
    bool on_server;
  } cases[]{{"http://www.game.example/x?y", "http://www.game.example/", true},
            {"HTTP://WWW.Game.Example.:80/x", "http://www.game.example", true},
            {"https://game.example:443/", "https://game.example/", true},
            {"https://www.game.example/x", "http://www.game.example/", false},
            {"http://www.game.example:8080/x", "http://www.game.example/", false},
            {"http://www.game.example/x", "http://www.game.example:8080/", false},
            {"http://game.example/x", "http://www.game.example/", false}};
  for (const auto& [target, server, on_server] : cases) {
    EXPECT_EQ(onServer(text::mkUri(target), text::mkUri(server)), on_server) << target << " on " << server;
  }
}

TEST_F(OneShot, TheCookieStaysWithinTheGamesDomain) {
  set_env("WAYHOUSE_USE_PROXY_SERVER", server.url().substr(7));
  const std::vector<std::tuple<std::string, std::string, bool>> cases{
      {"www.game.example", "WWW2.game.example:81", true},
      {"www.game.example", "game.example", true},
      {"www.game.example", "evilgame.example", false},
      {"www.game.example", "www.game.example.evil.test", false},
      {"game.example", "www.game.example", true},
      {"game.example", "other.example", false},
      {"game.example.", "other.example.", false},
      {"localhost", "other.localhost", false},
      {"10.0.0.1", "10.0.0.1:81", true},
      {"10.0.0.1", "11.0.0.1", false}};
  for (const auto& [game, target, shared] : cases) {
    server.route("/go", standin::redirect("http://" + target + "/there"));
    follow("/go", "http://" + game);
    EXPECT_EQ(server.requests("/there").back().header("Cookie"), shared ? "old=0" : "") << game << " to " << target;
  }
}

}  // namespace
}  // namespace wayhouse::http
