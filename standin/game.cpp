/*
 * Plays a tiny game over HTTP. Game::handle tries the data files first, then the login form, and
 * only then looks up the session by its cookie and gives the request and that session's character
 * to play. There the path decides whether the character changes and which page or redirect comes
 * back. One mutex guards characters and sessions and stays held while play runs, so requests
 * change a character one after another.
 */
#include "standin/game.h"

#include <array>
#include <optional>

#include <fmt/core.h>

namespace wayhouse::standin {
namespace {

struct Zone {
  const char* name;
  const char* container;
  const char* encounter;
};

// The menu links to these by index, as zone=0 and zone=1, so their order matters.
constexpr std::array zones{Zone{"The Damp Cellar", "town.php", "fight.php"},
                           Zone{"The Whispering Wood", "forest.php", "choice.php"}};

std::string box(std::string_view title, std::string_view contents) {
  return fmt::format(R"(<html><body><p><b>The stand-in game.</b> Nothing here is real.</p>)"
                     R"(<div style='overflow: auto'><center><table width=95%>)"
                     R"(<tr><td style="color: white;" align=center bgcolor=blue><b>{}</b></td></tr>)"
                     R"(<tr><td>{}</td></tr></table></center></div></body></html>)",
                     title, contents);
}

std::string summary(const std::string& name, const Character& character) {
  // `ascensions` counts the runs already left behind, so a new character with 0 is shown in
  // ascension 1.
  return fmt::format("{}, ascension {}, day {}, {} turns played", name, character.ascensions + 1, character.day,
                     character.turns_played);
}

std::string menu(const std::string& name, const Character& character) {
  return fmt::format(
      R"(<p>{}</p><ul><li><a href="adventure.php?zone=0">{}</a><li><a href="adventure.php?zone=1">{}</a>)"
      R"(<li><a href="sleep.php">Sleep until tomorrow</a><li><a href="ascend.php">Ascend</a>)"
      R"(<li><a href="custom-logs?pwd={}">Ascension logs</a><li><a href="logout.php">Log out</a></ul>)",
      summary(name, character), zones[0].name, zones[1].name, Game::pwd);
}

Reply login_form() {
  return page(box("Log in", R"(<form method=post action="login.php">Any name: <input name=loginname value=Hero>)"
                            R"(<input type=hidden name=password value=""> <button>Log in</button></form>)"));
}

Reply api(const Request& request, const std::string& name, const Character& character) {
  if (request.param("what") == "item") return page(fmt::format(R"({{"name":"item {}"}})", request.param("id")));
  // Numbers come partly as JSON strings and partly bare: turnsplayed is quoted while turnsthisrun
  // is not, and the inventory mixes "3" with 1. The {:d} prints the bool as 0 or 1 instead of true
  // or false. Doubled braces are fmt's escape for single ones.
  return page(fmt::format(
      R"({{"status":{{"name":"{}","pwd":"{}","ascensions":"{}","daysthisrun":"{}","turnsplayed":"{}","turnsthisrun":{},)"
      R"("rawmuscle":"{}","rawmysticality":"10","rawmoxie":"10","lastadv":{{"name":"{}","container":"{}"}},)"
      R"("effects":[],"freedralph":"{:d}"}},"inventory":{{"25":"3","42":1}}}})",
      name, Game::pwd, character.ascensions, character.day, character.turns_played, character.turns_this_run,
      character.muscle, character.zone, character.container, character.run_finished));
}

Reply adventure(const Request& request, Character& character) {
  // Anything but "1", a missing parameter included, leads to the first zone.
  const auto& zone = zones[request.param("zone") == "1" ? 1 : 0];
  character.zone = zone.name;
  character.container = zone.container;
  ++character.turns_played;
  ++character.turns_this_run;
  character.muscle += 3;
  return redirect(zone.encounter);
}

// Takes two visits. The first only marks the run as finished and offers the link again; the second
// clears the mark, counts the ascension and starts at day 1 with no turns in this run.
// turns_played and muscle carry over.
Reply ascend(Character& character) {
  character.run_finished = !character.run_finished;
  if (character.run_finished) return page(box("The Run Is Over", R"(<a href="ascend.php">Begin the next one</a>)"));
  ++character.ascensions;
  character.day = 1;
  character.turns_this_run = 0;
  return redirect("afterlife.php");
}

Reply chat(const std::string& line) {
  if (line == "/whois Bob Smith") return page(R"(<a target=mainpane href="showplayer.php?who=0123">Bob Smith</a>)");
  return page(R"({"output":"Nobody hears you."})");
}

Reply play(const Request& request, const std::string& name, Character& character) {
  const auto& path = request.path;
  if (path == "/api.php") return api(request, name, character);
  if (path == "/actionbar.php") {
    if (request.param("action") == "set") character.action_bar = request.param("bar");
    return page(character.action_bar);
  }
  if (path == "/charpane.php") return page(summary(name, character));
  if (path == "/newchatmessages.php") return page(R"({"msgs":[]})");
  if (path == "/submitnewchat.php") return chat(request.param("graf"));
  if (path == "/adventure.php") return adventure(request, character);
  if (path == "/ascend.php") return ascend(character);
  // No return here: the day advances first, so the menu built below already shows the new one.
  if (path == "/sleep.php") ++character.day;

  const auto links = menu(name, character);
  if (path == "/fight.php")
    return page(box("Combat!", "You're fighting <span id='monname'>a cellar rat</span>" + links));
  if (path == "/choice.php") return page(box("A Fork in the Path", links));
  if (path == "/afterlife.php") return page(box("Born Again", links));
  if (path == "/" || path == "/game.php" || path == "/sleep.php") return page(box("The Doorstep", links));
  return answer(404, "No such page.");
}

// An empty result means that the path is not public and the request needs a session.
std::optional<Reply> public_page(const std::string& path) {
  if (path == "/favicon.ico") return answer(404, "");
  // "/any/dir/spleenhit.txt" is looked up as "spleenhit.txt". In a path without a slash, npos + 1
  // wraps to 0 and the whole path is the name.
  const auto file = data_files().find(path.substr(path.rfind('/') + 1));
  return file == data_files().end() ? std::nullopt : std::optional(page(file->second));
}

/// The browser may hold cookies of other programs on this machine too.
std::string session_cookie(const std::string& header) {
  const auto start = header.find("PHPSESSID=");
  // From "a=1; PHPSESSID=secret2; b=3" this cuts "PHPSESSID=secret2". If no semicolon follows, the
  // length comes out larger than the rest and substr stops at the end of the header.
  return start == header.npos ? "" : header.substr(start, header.find(';', start) - start);
}

}  // namespace

Reply Game::handle(const Request& request) {
  if (auto reply = public_page(request.path)) return *reply;
  if (request.path == "/login.php") {
    if (request.param("loginname").empty()) return login_form();
    return redirect("game.php", {{"Set-Cookie", log_in(request.param("loginname")) + "; path=/"}});
  }
  const std::scoped_lock lock(mutex_);
  const auto cookie = session_cookie(request.header("Cookie"));
  // Erased before the lookup, so a logout falls into the redirect to the login page like any
  // unknown cookie.
  if (request.path == "/logout.php") names_by_cookie_.erase(cookie);
  const auto session = names_by_cookie_.find(cookie);
  if (session == names_by_cookie_.end()) return redirect("login.php");
  // Characters are kept by name, not by session: two logins as the same name share one, and the
  // first use of a name creates it with the defaults.
  return play(request, session->second, characters_[session->second]);
}

std::string Game::log_in(const std::string& name) {
  const std::scoped_lock lock(mutex_);
  // Each login gets a new number, starting with secret1, and earlier sessions of the same name
  // stay open.
  const auto cookie = fmt::format("PHPSESSID=secret{}", ++sessions_opened_);
  names_by_cookie_[cookie] = name;
  return cookie;
}

Character Game::character(const std::string& name) {
  const std::scoped_lock lock(mutex_);
  return characters_[name];
}

// The callback runs under the lock, so its changes appear to requests all at once. As the mutex is
// recursive, it may call the game again from the same thread.
void Game::change(const std::string& name, const std::function<void(Character&)>& change) {
  const std::scoped_lock lock(mutex_);
  change(characters_[name]);
}

}  // namespace wayhouse::standin
