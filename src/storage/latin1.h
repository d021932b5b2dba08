#pragma once

#include <string>
#include <string_view>

// Between our texts, one character per byte, and the UTF-8 that SQLite stores.
namespace wayhouse::storage {

bool isAscii(std::string_view text);

std::string latin1ToUtf8(std::string_view text);

/// A character above 255, which only another program can have stored, keeps its UTF-8 bytes.
std::string utf8ToLatin1(std::string_view utf8);

}  // namespace wayhouse::storage
