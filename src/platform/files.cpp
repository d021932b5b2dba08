/*
 * Wraps the system's file calls so that reads, writes and waits for a lock carry on after an
 * interruption, and other failures become exceptions. A File owns one descriptor and keeps its
 * path for error texts; the functions for whole files open one for the length of a call. The
 * atomic write joins the pieces: a temporary File is filled, flushed, closed and renamed, while an
 * UnfinishedFile stands by to remove it.
 */
#include "platform/files.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/console.h"

namespace wayhouse::platform {

// The mode counts only when the call creates the file; one that exists keeps its own. O_CLOEXEC
// keeps the descriptor out of started programs, which could otherwise hold a lock beyond this
// object's life.
File::File(std::string path, int flags)
    : path_(std::move(path)), descriptor_(::open(path_.c_str(), flags | O_CLOEXEC, S_IRUSR | S_IWUSR)) {
  if (!descriptor_) throw_errno(path_);
}

File File::open(const std::string& path) { return {path, O_RDONLY}; }

File File::create(const std::string& path) { return {path, O_WRONLY | O_CREAT | O_TRUNC}; }

File File::append_to(const std::string& path) { return {path, O_WRONLY | O_CREAT | O_APPEND}; }

File File::create_temporary(const std::string& directory) {
  // O_EXCL makes the test for a free name and the creation one step, so two writers cannot get the
  // same file. If the process id is 4210 and that name is taken, 4211 is tried next.
  for (long number = ::getpid();; ++number) {
    try {
      return {std::filesystem::path(directory) / fmt::format("temp-file{}.tmp", number), O_WRONLY | O_CREAT | O_EXCL};
    } catch (const std::system_error& error) {
      if (error.code() != std::errc::file_exists) throw;
    }
  }
}

std::size_t File::read(std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const auto count = ::read(descriptor_.get(), buffer.data() + filled, buffer.size() - filled);
    if (count == 0) break;
    if (count > 0) filled += static_cast<std::size_t>(count);
    if (count < 0 && errno != EINTR) throw_errno(path_);
  }
  return filled;
}

void File::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto count = ::write(descriptor_.get(), bytes.data(), bytes.size());
    if (count > 0) bytes.remove_prefix(static_cast<std::size_t>(count));
    if (count < 0 && errno != EINTR) throw_errno(path_);
  }
}

void File::lock() {
  while (::flock(descriptor_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw_errno(path_);
  }
}

void File::flush_to_disk() {
  if (::fsync(descriptor_.get()) != 0) throw_errno(path_);
}

void File::close() {
  // The descriptor is released first, so that destruction does not close the same number again,
  // which another thread may have been given by then.
  if (::close(descriptor_.release()) != 0) throw_errno(path_);
}

UnfinishedFile::~UnfinishedFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::string read_file(const std::string& path) {
  auto file = File::open(path);
  std::string text;
  std::array<char, 16384> buffer;
  // File::read comes up short only at the end of the file, so a partly filled buffer ends the
  // loop. 40,000 bytes arrive as 16,384, 16,384 and 7,232; a file of exactly 16,384 takes a second
  // read, which returns 0.
  for (auto count = buffer.size(); count == buffer.size();) {
    count = file.read(buffer);
    text.append(buffer.data(), count);
  }
  return text;
}

std::optional<std::string> read_file_if_exists(const std::string& path) {
  try {
    return read_file(path);
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw;
  }
}

void write_file(const std::string& path, std::string_view text) {
  auto file = File::create(path);
  file.write(text);
  file.close();
}

void write_file_atomic(const std::string& path, const std::string& directory, std::string_view text) {
  auto temporary = File::create_temporary(directory);
  UnfinishedFile unfinished(temporary.path());
  temporary.write(text);
  // Without this, a power cut after the rename could leave the new name with missing contents. A
  // failure up to here leaves the target as it was, since only the rename has a fallback.
  temporary.flush_to_disk();
  temporary.close();
  try {
    rename_file(temporary.path(), path);
    unfinished.keep();  // The name may be another writer's by now.
  } catch (const std::system_error& error) {
    base::console_line("windows file write error: {}\n  perfoming an unsafe non-atomic write instead", error.what());
    write_file(path, std::string(text) + '\n');
  }
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

std::optional<std::uintmax_t> file_size(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

void rename_file(const std::string& from, const std::string& to) {
  // Built before the call, since formatting after a failure could change errno.
  const auto what = fmt::format("rename {} to {}", from, to);
  if (::rename(from.c_str(), to.c_str()) != 0) throw_errno(what);
}

void remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) throw_errno(path);
}

std::vector<std::string> list_directory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  return names;
}

void create_directories(const std::string& path) {
  if (file_exists(path)) return;
  std::filesystem::path so_far;
  // "/a/b" is tried as "/", "/a" and "/a/b". Accepting EEXIST passes over the parents that are
  // there, and lets two processes create the same path at once.
  for (const auto& step : std::filesystem::path(path)) {
    so_far /= step;
    if (::mkdir(so_far.c_str(), S_IRWXU) != 0 && errno != EEXIST) throw_errno(so_far.native());
  }
}

void require_writable_directory(const std::string& path) {
  if (::access(path.c_str(), W_OK | X_OK) != 0) throw_errno(path);
}

}  // namespace wayhouse::platform
