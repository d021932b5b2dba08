#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

// bzip2 as a stream: neither side is ever held in memory.
namespace wayhouse::reports {

/// Fills the buffer, or as much of it as it has left, and returns the count. Or returns none, to end the work there.
using ByteSource = std::function<std::optional<std::size_t>(std::span<char>)>;
using ByteSink = std::function<void(std::string_view)>;

/// Writes one stream with the library's default parameters, in chunks of 16,376 bytes. Returns whether it got to the
/// end, which is unless the source ended the work.
bool bzip2_compress(const ByteSource& read, const ByteSink& write);

/// Reads one stream, or several in a row, in chunks of 32,760 bytes. Returns whether it got to the end, as
/// bzip2_compress does. Throws UserError if they are corrupt or cut short.
bool bzip2_decompress(const ByteSource& read, const ByteSink& write);

}  // namespace wayhouse::reports
