#pragma once

#include <functional>
#include <span>
#include <string_view>

// bzip2 as a stream: neither side is ever held in memory.
namespace wayhouse::reports {

/// Fills the buffer, or as much of it as it has left, and returns the count.
using ByteSource = std::function<std::size_t(std::span<char>)>;
using ByteSink = std::function<void(std::string_view)>;

/// Writes one stream with the library's default parameters, in chunks of 16,376 bytes.
void bzip2_compress(const ByteSource& read, const ByteSink& write);

/// Reads one stream, or several in a row, in chunks of 32,760 bytes. Throws UserError if they are corrupt or cut short.
void bzip2_decompress(const ByteSource& read, const ByteSink& write);

}  // namespace wayhouse::reports
