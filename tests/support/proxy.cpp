#include "support/proxy.h"

#include <array>
#include <csignal>
#include <system_error>

#include <fmt/core.h>

#include "platform/files.h"

namespace wayhouse {

Proxy::Proxy() {
  std::filesystem::copy(WAYHOUSE_SOURCE_DIR "/scripts", "scripts");
  for (const auto* name : {"SERVER", "CLIENT_REPO_URL", "BOT_URL", "USERSCRIPT_URL", "MAKER_URL"})
    set_env("WAYHOUSE_"s + name, game_server->url());
  set_env("WAYHOUSE_PORT", std::to_string(port));
  set_env("WAYHOUSE_LAUNCH_BROWSER", "0");
}

Proxy::~Proxy() {
  if (program && !program->status()) stop();
  // Read after the program has ended, and before Sandbox's destructor leaves the working directory
  // that this path is relative to.
  const auto errors = platform::read_file_if_exists("../errors").value_or("");
  EXPECT_THAT(errors, AllOf(Not(HasSubstr("Sanitizer")), Not(HasSubstr("runtime error"))));
}

void Proxy::launch() {
  program.emplace(std::vector<std::string>{WAYHOUSE_PROGRAM}, "../errors");
  ASSERT_TRUE(eventually([&] { return !send(request("/wayhouse-test")).head.empty(); }));
}

void Proxy::await_service() {
  ASSERT_TRUE(eventually([&] { return get("/wayhouse-test") == "Wayhouse is alive."; }));
}

void Proxy::start() {
  launch();
  await_service();
}

void Proxy::stop() {
  program->signal(SIGTERM);
  // A program that SIGTERM killed outright would give 143, and one that did not end in time -1.
  EXPECT_EQ(program->wait(), 0);
}

platform::Socket Proxy::connect() const {
  auto socket = platform::newTCPSocket();
  socket.connect(platform::resolve_host("127.0.0.1")->front(), port, 30s);
  return socket;
}

Answer Proxy::send(const std::string& bytes) const {
  std::string received;
  try {
    auto socket = connect();
    socket.send(bytes, 30s);
    std::array<char, 16384> buffer;
    while (const auto count = socket.receive(buffer, 60s)) received.append(buffer.data(), count);
  } catch (const std::system_error&) {
    return {};
  }
  // Without a complete head the answer counts as none. For "HTTP/1.1 200 OK\r\n\r\nhi" the end is
  // 15 and the body starts at 19.
  const auto end = received.find("\r\n\r\n");
  return end == std::string::npos ? Answer{} : Answer{received.substr(0, end), received.substr(end + 4)};
}

std::string Proxy::request(const std::string& target, const std::optional<std::string>& form,
                           const std::string& headers) const {
  // Each line in `headers` must bring its own "\r\n". An empty form still makes a POST, with
  // length 0.
  auto head = fmt::format("{} {} HTTP/1.1\r\nHost: localhost\r\n{}", form ? "POST" : "GET", target, headers);
  if (!cookie.empty()) head += "Cookie: " + cookie + "\r\n";
  if (form) head += fmt::format("Content-Length: {}\r\n", form->size());
  return head + "\r\n" + form.value_or("");
}

Answer Proxy::log_in(const std::string& name, const std::string& password) {
  auto answer = send(request("/login.php", "loginname=" + name + "&password=" + password));
  // Of several, a browser keeps the last.
  if (const auto start = answer.head.rfind("PHPSESSID="); start != std::string::npos) {
    cookie = answer.head.substr(start, answer.head.find(';', start) - start);
  }
  return answer;
}

void Proxy::write_script(const std::string& name, const std::string& body) {
  // The body shares a line with the closing "end", so a Lua "--" comment at its end would swallow
  // that.
  platform::write_file("scripts/" + name + ".lua", "return function(input) " + body + " end");
}

void Proxy::while_store_fails(const std::function<void()>& act) {
  game_server->route("/actionbar.php", standin::answer(503, "{}"));
  act();
  game_server->restore("/actionbar.php");
}

void Proxy::slow_api(std::chrono::milliseconds delay) {
  game_server->route("/api.php", [this, delay](const auto& request) {
    // The game handles the request first, so its effects are not delayed; only the reply is.
    auto reply = game.handle(request);
    reply.delay = delay;
    return reply;
  });
}

}  // namespace wayhouse
