#include "text/md5.h"

#include <array>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/errors.h"

namespace wayhouse::text {

std::string md5Hex(std::string_view bytes) {
  // Left to itself, the library looks the algorithm up at every call, which takes longer than the digest.
  static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  std::array<unsigned char, 16> digest{};
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, md5, nullptr) != 1) {
    throw base::InternalError("MD5 is not available");
  }
  return fmt::format("{:02x}", fmt::join(digest, ""));
}

}  // namespace wayhouse::text
