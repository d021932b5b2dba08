/*
 * Makes a self-signed RSA certificate with OpenSSL and returns it and its private key as PEM text.
 * What it allocates goes straight into an owner, so a throw halfway frees whatever exists by then.
 */
#include "standin/certificate.h"

#include <memory>
#include <stdexcept>

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace wayhouse::standin {
namespace {

template <typename T>
std::unique_ptr<T, void (*)(T*)> own(T* object, void (*release)(T*)) {
  // OpenSSL's makers report failure by returning null, so a failed call ends here, before its
  // result is used.
  if (object == nullptr) throw std::runtime_error("cannot make a certificate");
  return {object, release};
}

std::string written_by(auto write) {
  // BIO_vfree rather than BIO_free, because own() takes a release function that returns void.
  const auto memory = own(BIO_new(BIO_s_mem()), BIO_vfree);
  write(memory.get());
  std::string text(BIO_ctrl_pending(memory.get()), '\0');
  BIO_read(memory.get(), text.data(), static_cast<int>(text.size()));
  return text;
}

}  // namespace

Certificate make_certificate(const std::string& names, unsigned key_bits) {
  const auto key = own(EVP_RSA_gen(key_bits), EVP_PKEY_free);
  const auto owner = own(X509_new(), X509_free);
  X509* certificate = owner.get();
  X509_set_version(certificate, X509_VERSION_3);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key.get());
  X509_NAME* subject = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("stand-in"), -1, -1, 0);
  // Issuer equal to subject is what makes the certificate self-signed.
  X509_set_issuer_name(certificate, subject);
  const auto hosts =
      own(X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, names.c_str()), X509_EXTENSION_free);
  // This adds a copy, so `hosts` still frees its own.
  X509_add_ext(certificate, hosts.get(), -1);
  // The signature covers the fields set above, so signing comes last.
  X509_sign(certificate, key.get(), EVP_sha256());
  return {written_by([&](BIO* out) { PEM_write_bio_X509(out, certificate); }), written_by([&](BIO* out) {
            PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
          })};
}

}  // namespace wayhouse::standin
