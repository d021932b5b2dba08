#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/socket.h"
#include "standin/game.h"
#include "support/process.h"
#include "support/sandbox.h"

namespace wayhouse {

struct Answer {
  std::string head;  ///< Empty if the connection ended without an answer.
  std::string body;
};

/// A working directory with the shipped scripts, the stand-in game, and a browser that keeps one cookie.
class Proxy : public Sandbox {
 protected:
  static constexpr auto log_file = "home/logs/raw/Hero-1.ascension-log.sqlite3";
  static inline const std::string pwd = "pwd="s + standin::Game::pwd;

  Proxy();
  ~Proxy() override;

  /// Starts the real program and waits until it listens.
  void launch();

  /// The same, and waits until it serves.
  void start();
  void await_service();

  /// Ends it with SIGTERM, so that all its files are complete.
  void stop();

  platform::Socket connect() const;

  /// Sends raw bytes and reads to the end of the connection.
  Answer send(const std::string& bytes) const;

  /// A GET, or a POST if there is a form. `headers` are further lines.
  std::string request(const std::string& target, const std::optional<std::string>& form = {},
                      const std::string& headers = "") const;
  std::string get(const std::string& target) const { return send(request(target)).body; }

  /// Posts the login form and keeps the cookie that it sets last.
  Answer log_in(const std::string& name = "Hero", const std::string& password = "");

  /// Replaces a script by a function of `input` with this body.
  static void write_script(const std::string& name, const std::string& body);

  /// Runs `act` while the game's store of the copy, /actionbar.php, answers 503, and restores the store after.
  void while_store_fails(const std::function<void()>& act);

  /// From now on the game's JSON API, which the status comes from, answers each request `delay` late.
  void slow_api(std::chrono::milliseconds delay);

  standin::Game game;
  const ReservedPort game_port;
  std::optional<standin::Server> game_server{std::in_place, game.handler(),
                                             standin::ServerOptions{.port = game_port.number()}};
  const ReservedPort proxy_port;
  const std::uint16_t port = proxy_port.number();
  std::string cookie;
  std::optional<Process> program;
};

}  // namespace wayhouse
