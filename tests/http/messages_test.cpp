/*
 * Feeds literal bytes to the HTTP readers and compares the result, or the failure, with exact
 * text. A Wire stands in for the connection: it hands out the bytes it was built with and keeps
 * what is written to it in sent. Responses pass through read_response, browser requests through
 * receiveHTTP. Reading moves the Wire forward, so messages laid end to end show whether each one
 * stops at its own last byte.
 */
#include "base/notation.h"
#include "http/browser_side.h"
#include "http/request.h"
#include "http/response_reader.h"
#include "support/sandbox.h"
#include "support/wire.h"

namespace wayhouse::http {
namespace {

using Messages = Sandbox;

// The head has to come off the wire first, because it decides how switchResponse finds the end of
// the body that follows.
Response read_response(Wire& wire, Exchange exchange = Exchange::standard) {
  return switchResponse(wire, readResponseHead(wire), Request{.uri = {}, .method = "GET"}, exchange);
}

TEST_F(Messages, RequestsGoOutInProxyForm) {
  EXPECT_EQ(requestText(mkHTTPRequest("ua", std::nullopt, text::mkUri("http://game:81?q"), std::nullopt)),
            "GET http://game:81/?q HTTP/1.1\r\nUser-Agent: ua\r\nHost: game:81\r\n\r\n");
  // A form makes the request a POST. The value is encoded, so the body name=a+b%26c has the 12
  // bytes that Content-Length announces.
  EXPECT_EQ(requestText(mkHTTPRequest("ua", "c=1", text::mkUri("http://game/a"), {{{"name", "a b&c"}}})),
            "POST http://game/a HTTP/1.1\r\nUser-Agent: ua\r\nCookie: c=1\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 12\r\nHost: game\r\n\r\nname=a+b%26c");
}

TEST_F(Messages, ResponseHeadsAreNormalised) {
  // The line without a colon is dropped. The folded line joins the one before it, its line break
  // and tab coming out as two spaces. A space before a colon stays in the name, and the version
  // becomes a header of its own.
  Wire wire(
      "HTTP/1.0 404 Not  Found\r\nset-COOKIE:  a=1 \r\nX-Thing : one\n\ttwo\r\nno colon\r\ncontent-length: "
      "0\r\n\r\n");
  const auto response = read_response(wire);
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.reason, "Not Found ");
  EXPECT_THAT(response.headers, ElementsAre(Pair("X-HTTP-Version", "HTTP/1.0"), Pair("Set-Cookie", "a=1"),
                                            Pair("X-Thing ", "one  two"), Pair("Content-Length", "0")));
}

TEST_F(Messages, EachResponseEndsWhereItsFramingSays) {
  // The 100 is passed over, the 304 has no body despite its length of 9, and chunked coding wins
  // over a length of 1. Chunk sizes are hexadecimal, so A means ten bytes. The response without
  // framing must stand last, since it takes everything up to the end of the stream and causes the
  // one warning.
  Wire wire(
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"
      "HTTP/1.1 304 Same\r\nContent-Length: 9\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: Chun ked\r\n\r\n"
      "A;x=y\r\n0123456789\r\n1\r\n!\r\n0\r\nTrailer: 1\r\n\r\n"
      "HTTP/1.1 417 No\r\nContent-Length: 2\r\n\r\nno"
      "HTTP/1.1 200 OK\nContent-Length: 4\n\nGOOD"
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\n\n1\nx\n0\nTrailer: 1\n\n"
      "HTTP/1.1 200 OK\r\n\r\nthe rest");
  for (const auto* body : {"one", "", "0123456789!", "no", "GOOD", "x", "the rest"}) {
    EXPECT_EQ(read_response(wire).body, body);
  }
  EXPECT_EQ(wire.sent, "");
  EXPECT_EQ(console(), "WARNING! No content-length header!\n");
}

TEST_F(Messages, APlainOneShotGainsTheTrailerAndNeedsNoLength) {
  Wire wire(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\nEtag: 1\r\n\r\nHTTP/1.1 200 OK\r\n\r\nx");
  EXPECT_THAT(read_response(wire, Exchange::plain_one_shot).headers,
              ElementsAre(testing::_, Pair("Content-Length", "2"), Pair("ETag", "1")));
  EXPECT_EQ(read_response(wire, Exchange::plain_one_shot).body, "x");
  EXPECT_EQ(console(), "");
}

TEST_F(Messages, BrokenResponsesFail) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
  std::string many_lines;
  while (many_lines.size() <= max_head_size) many_lines += "A: b\n";
  // The huge lengths would look harmless after an overflow: 18446744073709551617 is 2^64 + 1 and
  // 4294967297 is 2^32 + 1, so both could wrap to 1, which the single x would satisfy. The chunk
  // size is 2^64 in hexadecimal and could wrap to 0, the mark of the last chunk.
  const base::TextPairs cases{
      {"", "end of file"},
      {ok + "A: b\n", "end of file"},
      {"rubbish\r\n\r\n", R"(ErrorParse "parseResponseHead Response status line parse failure: rubbish\r\n")"},
      {"HTTP/1.1 600 X\r\n\r\n", R"(ErrorParse "Invalid response: Response code 600 not recognised")"},
      {"HTTP/1.1 20 X\r\n\r\n", "not recognised"},
      {ok + "Transfer-Encoding: gzip, chunked\r\n\r\n", R"(ErrorParse "switchResponse Unknown Transfer-Encoding")"},
      {ok + "Content-Length: 5x\r\n\r\n", R"(ErrorParse "unrecognized content-length value 5x")"},
      {ok + "Content-Length: 18446744073709551617\r\n\r\nx", "unrecognized content-length value"},
      {ok + "Content-Length: 4294967297\r\n\r\nx", "too large"},
      {ok + "Content-Length: -1\r\n\r\n", "illegal operation"},
      {ok + "Content-Length: 5\r\n\r\nhalf", "before the end of the body"},
      {chunked + "2\r\nab\r\n", "before the end of the body"},
      {chunked + "ffffffff\r\n\r\n", "too large"},
      {chunked + "10000000000000000\r\n\r\n", "chunk size"},
      {chunked + "x\r\n\r\n", "chunk size"},
      {ok + "A: " + std::string(70'000, 'b'), "too long"},
      {ok + many_lines, "too large"}};
  for (const auto& [bytes, message] : cases) {
    Wire wire(bytes);
    EXPECT_THAT(failure_of([&] { read_response(wire); }), HasSubstr(message)) << bytes.substr(0, 80);
  }
}

TEST_F(Messages, BrowserRequestsAreRead) {
  // Blank lines before a request are skipped. 0x3zz is read as 3, so abc is taken from abcd while
  // the header keeps its text. A chunked body gains a Content-Length of its decoded size, with
  // trailers after it.
  const base::TextPairs cases{
      {"\r\n\nget /a?b[]=1 HTTP/1.0\ncookie: c \n\nignored",
       R"(get /a?b%5B%5D=1 [("X-HTTP-Version","HTTP/1.0"),("Cookie","c")] )"},
      {"GET /", "GET / [] "},
      {"POST / HTTP/1.1\r\nContent-Length: 0x3zz\r\n\r\nabcd", R"(POST / [("Content-Length","0x3zz")] abc)"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nab\r\n0\r\nT: 1\r\n\r\n",
       R"(POST / [("Transfer-Encoding","Chunked"),("Content-Length","2"),("T","1")] ab)"},
      {"POST / HTTP/1.1\nTransfer-Encoding: chunked\n\n2\nab\n0\n\nignored",
       R"(POST / [("Transfer-Encoding","chunked"),("Content-Length","2")] ab)"}};
  for (const auto& [bytes, expected] : cases) {
    Wire wire(bytes);
    const auto request = receiveHTTP(wire);
    EXPECT_EQ(fmt::format("{} {} {} {}", request.method, request.uri, base::show(request.headers), request.body),
              expected);
  }
}

TEST_F(Messages, BrokenBrowserRequestsFail) {
  const std::string post = "POST / HTTP/1.1\r\n";
  // A password in the address is masked in the error text, along with the rest of that line. Blank
  // lines count towards the size limit even though they are skipped. 1048577 is 2^20 + 1, one byte
  // over the largest body accepted.
  const base::TextPairs cases{
      {"\r\n", "ErrorClosed"},
      {"GET\r\n\r\n", R"(ErrorParse "parseRequestHead Request command line parse failure: GET\r\n")"},
      {"GET /?a=|&password=b HTTP/1.1\r\n\r\n", R"(failure: GET /?a=|&password=***")"},
      {post + "Transfer-Encoding: gzip\r\n\r\n", R"(ErrorParse "receiveHTTP Unknown Transfer-Encoding")"},
      {post + "Content-Length: 12.5\r\n\r\n", R"(ErrorParse "unrecognized Content-Length value 12.5")"},
      {post + "Content-Length: -2\r\n\r\n", "ErrorMisc "},
      {post + "Content-Length: 9\r\n\r\nhalf", "before the end of the body"},
      {post + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", "before the end of the body"},
      {post + "Content-Length: 16777217\r\n\r\n", "too large"},
      {post + "Content-Length: 1048577\r\n\r\n", "the body is too large"},
      {std::string(70'000, '\n'), "too large"}};
  for (const auto& [bytes, message] : cases) {
    Wire wire(bytes);
    EXPECT_THAT(failure_of([&] { receiveHTTP(wire); }), HasSubstr(message)) << bytes.substr(0, 80);
  }
}

TEST_F(Messages, AFormMayHaveSoManyFieldsInItsQueryAndBodyTogether) {
  const auto failure = [](std::string_view query, const std::string& body) {
    Wire sized(fmt::format("POST /{} HTTP/1.1\r\nContent-Length: {}\r\n\r\n{}", query, body.size(), body));
    // The body goes as one chunk with its size in hexadecimal. When it is empty, that chunk
    // already ends the body and the second 0 stays unread.
    Wire chunked(fmt::format("POST /{} HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n{:x}\r\n{}\r\n0\r\n\r\n", query,
                             body.size(), body));
    return std::pair(failure_of([&] { receiveHTTP(sized); }), failure_of([&] { receiveHTTP(chunked); }));
  };
  const auto too_many = HasSubstr(R"(ErrorParse "the form has too many fields")");
  // Each & ends a field, and text after the last & is one more. Two halves therefore make 16,384
  // fields, the most allowed, and one more a at the end or a& in front makes 16,385.
  const std::string half(8'192, '&');
  EXPECT_THAT(failure("?" + half, half), Pair("(no failure)", "(no failure)"));
  EXPECT_THAT(failure("?" + half, half + "a"), Pair(too_many, too_many));
  EXPECT_THAT(failure("?a&" + half, half), Pair(too_many, too_many));
  // An empty body, like an empty query, has no field.
  EXPECT_THAT(failure("?" + half + half, ""), Pair("(no failure)", "(no failure)"));
  EXPECT_THAT(failure("?", half + half), Pair("(no failure)", "(no failure)"));
  EXPECT_THAT(failure("", std::string(1 << 20, 'a')), Pair("(no failure)", "(no failure)"));
  EXPECT_THAT(failure("", std::string((1 << 20) + 1, 'a')),
              Pair(HasSubstr("the body is too large"), HasSubstr("the body is too large")));
}

TEST_F(Messages, OnlyAnAnswerFrom200To299IsASuccess) {
  const auto ask = [](int status) { return failure_of([&] { requireSuccess(status, "the game answered /a.php"); }); };
  for (const int status : {200, 204, 299}) EXPECT_EQ(ask(status), "(no failure)");
  for (const int status : {100, 199, 300, 302, 404, 500}) {
    EXPECT_EQ(ask(status), fmt::format("user error (the game answered /a.php with status {})", status));
  }
}

TEST_F(Messages, AResponseIsSentAsItIs) {
  Wire wire;
  // X-HTTP-Version goes back into the status line instead of out as a header. Repeated names keep
  // their order, and no Content-Length is added.
  sendHTTPResponse(wire,
                   {.status = 302, .headers = {{"A", "1"}, {"X-HTTP-Version", "HTTP/1.0"}, {"A", "2"}}, .body = "b"});
  EXPECT_EQ(wire.sent, "HTTP/1.0 302 \r\nA: 1\r\nA: 2\r\n\r\nb");
}

}  // namespace
}  // namespace wayhouse::http
