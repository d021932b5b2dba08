/*
 * Converts between one-byte characters and UTF-8 by copying runs of ASCII whole and handling the
 * other characters singly. takeAscii drives all three functions: it shortens the view it is given,
 * so what remains is either empty or starts with a byte of 0x80 or more.
 */
#include "storage/latin1.h"

#include <cstdint>
#include <cstring>

namespace wayhouse::storage {
namespace {

/// Removes and returns the ASCII at the start. Pages are almost all ASCII, so this looks at eight bytes at a time.
std::string_view takeAscii(std::string_view& text) {
  std::size_t length = 0;
  for (std::uint64_t word = 0; length + sizeof word <= text.size(); length += sizeof word) {
    std::memcpy(&word, text.data() + length, sizeof word);
    // The mask picks the top bit of each of the eight bytes. The loop below then finds the exact
    // place, and also covers a tail shorter than eight bytes.
    if ((word & 0x8080808080808080) != 0) break;
  }
  while (length < text.size() && static_cast<unsigned char>(text[length]) < 0x80) ++length;
  const auto ascii = text.substr(0, length);
  text.remove_prefix(length);
  return ascii;
}

}  // namespace

bool isAscii(std::string_view text) {
  takeAscii(text);
  return text.empty();
}

std::string latin1ToUtf8(std::string_view text) {
  std::string utf8(takeAscii(text));
  while (!text.empty()) {
    const auto code = static_cast<unsigned char>(text.front());
    // 0xE9 becomes 0xC3 0xA9: the top two bits go into the first byte, the low six into the
    // second.
    utf8 += {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
    text.remove_prefix(1);
    utf8 += takeAscii(text);
  }
  return utf8;
}

std::string utf8ToLatin1(std::string_view utf8) {
  std::string text(takeAscii(utf8));
  while (!utf8.empty()) {
    const bool below_256 = utf8.size() >= 2 && (utf8[0] == '\xC2' || utf8[0] == '\xC3') && (utf8[1] & 0xC0) == 0x80;
    // Only 0xC2 and 0xC3 lead characters from 128 to 255, so 0xC3 0xA9 gives 0xE9 again. Any other
    // byte is copied alone.
    text += below_256 ? static_cast<char>((utf8[0] & 0x03) << 6 | (utf8[1] & 0x3F)) : utf8[0];
    utf8.remove_prefix(below_256 ? 2 : 1);
    text += takeAscii(utf8);
  }
  return text;
}

}  // namespace wayhouse::storage
