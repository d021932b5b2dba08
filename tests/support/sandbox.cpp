/*
 * Isolates a test in a temporary directory and offers helpers for waiting, reading files and
 * making disks fail. The Sandbox constructor points descriptor 1 at a file, which console() reads
 * piece by piece; the destructor restores the console, environment and working directory before it
 * deletes the temporary one. The disk classes change a process limit, a mount or a file's
 * permissions, and undo that in their destructors, so their scope decides how long the failure
 * lasts.
 */
#include "support/sandbox.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/strings.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "storage/database.h"

namespace wayhouse {
namespace {

void change_env(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

Sandbox::Sandbox() {
  std::string name = std::filesystem::temp_directory_path() / "wayhouse-test-XXXXXX";
  // mkdtemp() writes the real name over the X's, so it needs a string that it can change.
  if (::mkdtemp(name.data()) == nullptr) platform::throw_errno(name);
  directory_ = name;
  std::filesystem::create_directory(directory_ / "work");
  std::filesystem::current_path(directory_ / "work");
  set_env("WAYHOUSE_DIRECTORY", "home");
  set_env("WAYHOUSE_USE_PROXY_SERVER", std::nullopt);

  // Text buffered so far belongs to the real console; without the flush it would end up in the
  // file.
  std::fflush(stdout);
  real_console_ = platform::Descriptor(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
  // Append mode keeps the test and a child program that inherits the descriptor from overwriting
  // each other's output.
  const platform::Descriptor file(::open("../console", O_WRONLY | O_CREAT | O_APPEND, 0600));
  ::dup2(file.get(), STDOUT_FILENO);
}

Sandbox::~Sandbox() {
  std::fflush(stdout);
  ::dup2(real_console_.get(), STDOUT_FILENO);
  // The test framework's own messages went to the file as well.
  if (HasFailure()) std::cout << platform::read_file(directory_ / "console");

  for (const auto& [name, value] : old_environment_) change_env(name, value);
  std::filesystem::current_path(outside_);
  std::filesystem::remove_all(directory_);
}

void Sandbox::set_env(const std::string& name, const std::optional<std::string>& value) {
  // try_emplace() keeps the first value recorded: after setting a variable to 1 and then to 2, the
  // destructor still restores what it was before the 1.
  old_environment_.try_emplace(name, platform::lookupEnvVar(name.c_str()));
  change_env(name, value);
}

std::string Sandbox::console() {
  const auto all = platform::read_file(directory_ / "console");
  // With 10 bytes seen and 25 in the file, this returns the last 15 and remembers 25.
  return all.substr(std::exchange(console_seen_, all.size()));
}

std::string Sandbox::await_console(std::string_view text) {
  std::string printed;
  // Collects the pieces, so that a text which arrives in two reads is still found. A later
  // console() does not repeat what is returned here.
  EXPECT_TRUE(eventually([&] { return base::contains(printed += console(), text); })) << "never printed: " << text;
  return printed;
}

std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no failure)";
}

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!condition()) {
    // The time is checked only between calls, so a condition that blocks can make the wait longer
    // than the limit.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

std::string every_byte() {
  std::string bytes;
  for (int code = 0; code < 256; ++code) bytes += static_cast<char>(code);
  return bytes;
}

std::vector<std::string> files_in(const std::string& directory) {
  auto names = platform::list_directory(directory);
  std::ranges::sort(names);
  return names;
}

std::vector<std::string> lines_of(const std::string& path) {
  const auto text = platform::read_file_if_exists(path).value_or("");
  const auto lines = base::split(text, '\n');
  return {lines.begin(), lines.end()};
}

std::vector<std::string> query(const std::string& path, std::string_view sql) {
  storage::Database database(path, 30s);
  std::vector<std::string> lines;
  for (const auto& row : storage::runDbQuery(database, sql)) {
    auto& line = lines.emplace_back();
    // A row of 1, NULL and x becomes "1|NULL|x"; the text "NULL" looks the same as a missing
    // value.
    for (const auto& column : row) line += (&column == row.data() ? "" : "|") + column.value_or("NULL");
  }
  return lines;
}

ReservedPort::ReservedPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const int on = 1;
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Port 0 lets the system choose, and getsockname() reads the choice back. This socket never
  // listens, so on Linux a server that also sets SO_REUSEADDR can bind the same port.
  sockaddr_in address{AF_INET, 0, {htonl(INADDR_LOOPBACK)}, {}};
  socklen_t size = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (::bind(socket_.get(), generic, size) != 0 || ::getsockname(socket_.get(), generic, &size) != 0)
    platform::throw_errno("bind");
  number_ = ntohs(address.sin_port);
}

NearlyFullDisk::NearlyFullDisk(std::size_t size) {
  // By default this signal ends the process. When it is ignored, a write that starts at the limit
  // fails with EFBIG instead.
  std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &old_limit_);
  // The hard limit stays as it was, so that the destructor can raise the soft one again without
  // privileges.
  const rlimit limit{size, old_limit_.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

NearlyFullDisk::~NearlyFullDisk() { ::setrlimit(RLIMIT_FSIZE, &old_limit_); }

SmallDisk::SmallDisk(std::filesystem::path directory) : directory_(std::move(directory)) {
  const auto held = directory_.string() + ".held";
  std::filesystem::create_directories(directory_);
  // The mount hides what the directory held, so the files wait in a sibling directory until they
  // can be copied onto the new disk.
  std::filesystem::copy(directory_, held, std::filesystem::copy_options::recursive);
  if (::mount("tmpfs", directory_.c_str(), "tmpfs", 0, "size=400k") != 0)
    platform::throw_errno("cannot mount a small disk on " + directory_.string());
  std::filesystem::copy(held, directory_, std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(held);
}

// Whoever still has a file open keeps the disk until they close it.
SmallDisk::~SmallDisk() { ::umount2(directory_.c_str(), MNT_DETACH); }

void SmallDisk::fill() const {
  const platform::Descriptor filler(::open((directory_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const std::string block(4096, 'f');
  while (::write(filler.get(), block.data(), block.size()) > 0) {
  }
  // Only a full disk is the expected end of the loop; any other error would leave room that the
  // test believes is taken.
  if (errno != ENOSPC) platform::throw_errno("filling " + directory_.string());
}

// fill() has closed its descriptor by now, so removing the file frees its room.
void SmallDisk::give_room() const { std::filesystem::remove(directory_ / "filler"); }

Unwritable::Unwritable(std::filesystem::path path)
    : path_(std::move(path)), old_permissions_(std::filesystem::status(path_).permissions()) {
  using std::filesystem::perms;
  std::filesystem::permissions(path_, perms::owner_write | perms::group_write | perms::others_write,
                               std::filesystem::perm_options::remove);
  // Set last here and cleared first in the destructor, because an immutable file refuses a change
  // of permissions.
  set_immutable(true);
}

Unwritable::~Unwritable() {
  set_immutable(false);
  std::filesystem::permissions(path_, old_permissions_);
}

/// Permissions do not bind the superuser, but this flag does.
void Unwritable::set_immutable(bool immutable) const {
  if (::geteuid() != 0) return;
  const platform::Descriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  long flags = 0;
  if (!file || ::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) != 0) platform::throw_errno(path_);
  // Starts from the flags just read, so that the others on the file are kept.
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  if (::ioctl(file.get(), FS_IOC_SETFLAGS, &flags) != 0) platform::throw_errno(path_);
}

// The two counts are taken one after the other, while the process may go on running.
Footprint Footprint::of(const std::string& process) {
  return {files_in("/proc/" + process + "/task").size(), files_in("/proc/" + process + "/fd").size()};
}

}  // namespace wayhouse
