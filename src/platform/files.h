#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"

// Files as bytes. Those that we create are for their owner only, since many hold the `pwd` of a session. Failures are
// std::system_error and name the path.
namespace wayhouse::platform {

/// An open file, for those that are too large to hold in memory.
class File {
 public:
  /// For reading. A directory can be opened too, to be locked or flushed.
  static File open(const std::string& path);

  /// Creates the file for writing, or empties it.
  static File create(const std::string& path);

  /// Opens the file for writing at its end, creating it if need be.
  static File append_to(const std::string& path);

  /// Creates "temp-file<number>.tmp" in the directory, under a number that no file had.
  static File create_temporary(const std::string& directory);

  const std::string& path() const { return path_; }

  /// Fills the buffer, or as much of it as the file has left, and returns the count.
  std::size_t read(std::span<char> buffer);

  void write(std::string_view bytes);

  /// Waits until no other File, of any process, holds this one's lock, and holds it until it is closed.
  void lock();

  /// Returns once the contents would survive a power cut.
  void flush_to_disk();

  /// For a file that was written: reports the write errors that show only now, which destruction does not.
  void close();

 private:
  File(std::string path, int flags);

  std::string path_;
  Descriptor descriptor_;
};

/// Removes a file when it goes, unless told to keep it: so work that fails on a full disk gives its room back.
class UnfinishedFile {
 public:
  explicit UnfinishedFile(std::string path) : path_(std::move(path)) {}
  UnfinishedFile(const UnfinishedFile&) = delete;
  ~UnfinishedFile();

  void keep() { path_.clear(); }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);

/// None when there is no such file; any other failure is thrown.
std::optional<std::string> read_file_if_exists(const std::string& path);

/// Replaces the contents in place.
void write_file(const std::string& path, std::string_view text);

/// Replaces the file in one step, through a temporary file in `directory`, so that readers and power cuts meet the
/// old text or the new one. If the rename is refused, it says so on the console and writes the text and a line feed
/// in place. The temporary file never stays behind.
void write_file_atomic(const std::string& path, const std::string& directory, std::string_view text);

bool file_exists(const std::string& path);

/// None when there is no such file.
std::optional<std::uintmax_t> file_size(const std::string& path);

/// Replaces a file at `to`.
void rename_file(const std::string& from, const std::string& to);

void remove_file(const std::string& path);

/// The names in a directory, in no particular order.
std::vector<std::string> list_directory(const std::string& path);

/// Creates the directory and its missing parents, for their owner only. Those that exist stay as they are.
void create_directories(const std::string& path);

/// Throws unless this process may create files in the directory.
void require_writable_directory(const std::string& path);

}  // namespace wayhouse::platform
