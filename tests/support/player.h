#pragma once

#include <optional>
#include <string>
#include <vector>

#include "session/context.h"
#include "standin/game.h"
#include "support/sandbox.h"

namespace wayhouse {

/// A session of the character Hero with the stand-in game, below the server: pages are fetched as for a main request,
/// but no script runs over them.
class Player : public Sandbox {
 protected:
  Player() { start(); }
  ~Player() override { stop(); }

  /// Begins a run of the program, with a session whose state is not loaded yet.
  void start();

  /// Finishes all background work and writes what is queued.
  void stop();

  /// Loads the state and makes it readable, and takes over the copy on the game server, as the first page does.
  void load_state();

  /// The lines of a text log, once all that is queued has been written.
  std::vector<std::string> log_lines(const std::string& file);

  standin::Game game;
  standin::Server server{game.handler()};
  std::string cookie = game.log_in("Hero");
  session::RequestContext context{};

 private:
  std::optional<session::ServerResources> resources_;
  std::optional<session::ServerSessionType> session_;
};

}  // namespace wayhouse
