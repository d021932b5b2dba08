#include "text/md5.h"

#include <array>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/errors.h"

namespace wayhouse::text {

std::string md5Hex(std::string_view bytes) {
  std::array<unsigned char, 16> digest{};
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_md5(), nullptr) != 1) {
    throw base::InternalError("MD5 is not available");
  }
  return fmt::format("{:02x}", fmt::join(digest, ""));
}

}  // namespace wayhouse::text
