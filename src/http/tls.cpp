#include "http/tls.h"

#include <array>
#include <stdexcept>
#include <system_error>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "base/errors.h"

namespace wayhouse::http {
namespace {

// For TLS 1.2 and before. The last two, 0x003D and 0x0035, are all that an old game server speaks.
constexpr const char* cipher_suites = "ECDHE+AESGCM:ECDHE+CHACHA20:AES256-SHA256:AES256-SHA";

constexpr std::size_t record_size = 16384;

[[noreturn]] void throwTlsError(std::string_view step, const char* reason = nullptr) {
  if (reason == nullptr) reason = ERR_reason_error_string(ERR_peek_error());
  ERR_clear_error();
  throw std::runtime_error(fmt::format("TLS {} failed: {}", step, reason ? reason : "the peer closed the connection"));
}

void require(bool done) {
  if (!done) throwTlsError("set-up");
}

SSL* newSession() {
  const std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  require(context != nullptr);
  // The old versions exist only at level 0. Certificates are still held to level 2.
  SSL_CTX_set_security_level(context.get(), 0);
  X509_VERIFY_PARAM_set_auth_level(SSL_CTX_get0_param(context.get()), 2);
  require(SSL_CTX_set_min_proto_version(context.get(), TLS1_VERSION) == 1);
  require(SSL_CTX_set_cipher_list(context.get(), cipher_suites) == 1);
  require(SSL_CTX_set_default_verify_paths(context.get()) == 1);
  // A server that old may not know secure renegotiation either. We accept it, and never renegotiate.
  SSL_CTX_set_options(context.get(), SSL_OP_NO_COMPRESSION | SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  return SSL_new(context.get());
}

void expectHost(SSL* session, const std::string& host) {
  if (platform::is_ip_address(host)) {
    require(X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), host.c_str()) == 1);
  } else {
    require(SSL_set1_host(session, host.c_str()) == 1);
    require(SSL_set_tlsext_host_name(session, host.c_str()) == 1);
  }
}

}  // namespace

SslConn::SslConn(platform::Socket socket, const std::string& host, platform::Timeout silence_limit)
    : socket_(std::move(socket)), silence_limit_(silence_limit), session_(newSession(), SSL_free) {
  require(session_ != nullptr);
  expectHost(session_.get(), host);
  // The library works on memory and we move the records, so that every wait has the socket's limit.
  SSL_set_bio(session_.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  complete("handshake", [&] { return SSL_connect(session_.get()); });
}

std::string SslConn::connGetContents() { throw base::UserError("SslConn:connGetContents should not be called"); }

void SslConn::close() {
  SSL_shutdown(session_.get());
  try {
    sendRecords();
  } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch): the exchange is over either way
  }
}

std::size_t SslConn::receive(std::span<char> buffer) {
  std::size_t count = 0;
  complete("receive", [&] { return SSL_read_ex(session_.get(), buffer.data(), buffer.size(), &count); });
  return count;
}

void SslConn::send(std::string_view bytes) {
  std::size_t count = 0;
  complete("send", [&] { return SSL_write_ex(session_.get(), bytes.data(), bytes.size(), &count); });
}

/// Repeats a library call until it has had all the records that it needs.
void SslConn::complete(std::string_view step, const std::function<int()>& attempt) {
  for (;;) {
    ERR_clear_error();
    const int outcome = SSL_get_error(session_.get(), attempt());
    if (outcome != SSL_ERROR_NONE && outcome != SSL_ERROR_WANT_READ) {
      const long verdict = SSL_get_verify_result(session_.get());
      throwTlsError(step, verdict == X509_V_OK ? nullptr : X509_verify_cert_error_string(verdict));
    }
    sendRecords();
    if (outcome == SSL_ERROR_NONE) return;
    if (!receiveRecords()) throwTlsError(step);
  }
}

void SslConn::sendRecords() {
  BIO* output = SSL_get_wbio(session_.get());
  std::string records(BIO_ctrl_pending(output), '\0');
  BIO_read(output, records.data(), static_cast<int>(records.size()));
  socket_.send(records, silence_limit_);
}

bool SslConn::receiveRecords() {
  std::array<char, record_size> records;
  const auto count = static_cast<int>(socket_.receive(records, silence_limit_));
  return count > 0 && BIO_write(SSL_get_rbio(session_.get()), records.data(), count) == count;
}

}  // namespace wayhouse::http
