#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <sys/resource.h>

#include "platform/descriptor.h"

namespace wayhouse {

using namespace std::literals;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Not;
using testing::Pair;
using testing::SizeIs;
using testing::StartsWith;

/// Gives a test an empty working directory, with the base directory "home" in it, and its own console.
class Sandbox : public testing::Test {
 protected:
  Sandbox();
  ~Sandbox() override;

  /// Sets or removes a variable until the test ends. Call it while no other thread reads the environment.
  void set_env(const std::string& name, const std::optional<std::string>& value);

  /// What has been printed on standard output since the last call.
  std::string console();

  /// Waits until the text has been printed, and returns console().
  std::string await_console(std::string_view text);

 private:
  std::filesystem::path outside_ = std::filesystem::current_path();
  std::filesystem::path directory_;
  std::map<std::string, std::optional<std::string>> old_environment_;
  platform::Descriptor real_console_;
  std::size_t console_seen_ = 0;
};

/// The text of the exception that the action throws.
std::string failure_of(const std::function<void()>& action);

/// Waits for something that happens in the background. Returns false if it still has not after a long while.
bool eventually(const std::function<bool()>& condition);

/// The bytes 0 to 255.
std::string every_byte();

/// The names in a directory, sorted.
std::vector<std::string> files_in(const std::string& directory);

/// The lines of a text file; none if it is missing.
std::vector<std::string> lines_of(const std::string& path);

/// All rows of a query on a database file, each with its columns joined by "|".
std::vector<std::string> query(const std::string& path, std::string_view sql);

/// A free port that the system gives to no other test for as long as this lives, whether or not a server listens on it.
class ReservedPort {
 public:
  ReservedPort();
  std::uint16_t number() const { return number_; }

 private:
  platform::Descriptor socket_;
  std::uint16_t number_;
};

/// While it lives, no file of this process can grow beyond a size.
class NearlyFullDisk {
 public:
  explicit NearlyFullDisk(std::size_t size);
  ~NearlyFullDisk();

 private:
  rlimit old_limit_{};
};

/// While it lives, a directory is a file system of its own, of a few hundred KiB, that begins with the files that the
/// directory held; a full disk, whenever a test fills it. Throws where it cannot be mounted.
class SmallDisk {
 public:
  explicit SmallDisk(std::filesystem::path directory);
  ~SmallDisk();

  /// Takes all room that is left, until give_room().
  void fill() const;
  void give_room() const;

 private:
  std::filesystem::path directory_;
};

/// While it lives, nobody can change the file or the directory, not even the superuser.
class Unwritable {
 public:
  explicit Unwritable(std::filesystem::path path);
  ~Unwritable();

 private:
  void set_immutable(bool immutable) const;

  std::filesystem::path path_;
  std::filesystem::perms old_permissions_;
};

/// How many threads and descriptors a process has.
struct Footprint {
  std::size_t threads;
  std::size_t descriptors;

  static Footprint of(const std::string& process = "self");
  bool operator==(const Footprint&) const = default;
};

}  // namespace wayhouse
