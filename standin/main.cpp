#include <iostream>

#include <unistd.h>

#include "standin/game.h"

// Serves the stand-in game on a free port, prints its URL, and runs until it is killed.
int main() {
  wayhouse::standin::Game game;
  const wayhouse::standin::Server server(game.handler(), {.record = false});
  std::cout << server.url() << '\n' << std::flush;
  for (;;) ::pause();
}
