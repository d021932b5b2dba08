#pragma once

#include <map>
#include <mutex>
#include <string>

#include "standin/server.h"

namespace wayhouse::standin {

struct Character {
  int ascensions = 0;
  int day = 1;
  int turns_played = 0;
  int turns_this_run = 0;
  bool run_finished = false;
  int muscle = 10;
  std::string zone = "The Doorstep";
  std::string container = "home.php";
  std::string action_bar = R"({"whichpage":0})";
};

/// Just enough of the game to log in, spend turns and chat, and the hosts of the data files besides.
/// Any name logs in, and no password is checked. Safe to call from any thread.
class Game {
 public:
  /// The `pwd` of every session.
  static constexpr const char* pwd = "5ca1ab1e";

  Handler handler() {
    return [this](const Request& request) { return handle(request); };
  }
  Reply handle(const Request& request);

  /// Opens a session without the login form and returns its cookie.
  std::string log_in(const std::string& name);

  Character character(const std::string& name);
  void change(const std::string& name, const std::function<void(Character&)>& change);

 private:
  std::recursive_mutex mutex_;
  std::map<std::string, Character> characters_;
  std::map<std::string, std::string> names_by_cookie_;
  unsigned sessions_opened_ = 0;
};

/// The data files by name, as their sources and the mirror serve them.
const std::map<std::string, std::string>& data_files();

}  // namespace wayhouse::standin
