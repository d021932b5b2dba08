#pragma once

#include <string>

namespace wayhouse::standin {

/// A self-signed RSA certificate and its key, in PEM.
struct Certificate {
  std::string certificate;
  std::string key;
};

/// `names` is a subjectAltName such as "DNS:localhost,IP:127.0.0.1".
Certificate make_certificate(const std::string& names, unsigned key_bits = 2048);

}  // namespace wayhouse::standin
