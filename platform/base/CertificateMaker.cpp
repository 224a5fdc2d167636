/*
 * Builds a two-level certificate chain in memory with OpenSSL and can write it out as PEM files.
 * The authority signs itself first, then its key signs the server's certificate, which takes its
 * issuer name and key identifier from the finished authority. Helpers report failure as null or
 * false, and the first failure ends the work while owning pointers free what was built. The
 * authority's private key is not returned, so nothing more can be signed with it afterwards.
 */
#include "platform/base/CertificateMaker.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>

namespace zuvo::platform {

namespace {

// An overload for each OpenSSL type lets the single Owned alias free them all with the matching
// function.
struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

Owned<EVP_PKEY> makeKey() { return Owned<EVP_PKEY>(EVP_EC_gen("P-256")); }

bool setName(X509_NAME* name, const std::string& commonName) {
  // The first -1 has OpenSSL measure the text as a C string, the second appends the entry at the
  // end, and 0 starts a new name component.
  return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("ZuVO"), -1, -1,
                                    0) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1;
}

// The context tells OpenSSL which certificates to derive key identifiers from, so the subject's
// public key must already be set, and the issuer must already carry its own identifier when the
// authority's is asked for.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  // X509_add_ext stores a copy, so the local extension is still freed here.
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool randomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) return false;
  // Clearing the top bit turns 0xFF into 0x7F, for example, and leaves 127 random bits.
  bytes[0] &= 0x7F;  // positive
  BIGNUM* bn = BN_bin2bn(bytes, sizeof(bytes), nullptr);
  if (!bn) return false;
  const bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
  BN_free(bn);
  return ok;
}

// Returns an unsigned certificate, since extensions must be added before signing. A null issuer
// makes it name itself as issuer.
Owned<X509> makeCertificate(EVP_PKEY* subjectKey, const std::string& subjectName, X509* issuer, int validDays) {
  Owned<X509> cert(X509_new());
  if (!cert) return nullptr;
  // The version field counts from zero, so 2 means X.509 version 3, which extensions require.
  if (X509_set_version(cert.get(), 2) != 1 || !randomSerial(cert.get())) return nullptr;
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600)) return nullptr;
  // Counted from now, not from the start time: 30 days adds 2,592,000 seconds, so the whole span
  // is 30 days and one hour.
  if (!X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(validDays) * 24 * 3600)) return nullptr;
  if (X509_set_pubkey(cert.get(), subjectKey) != 1) return nullptr;
  if (!setName(X509_get_subject_name(cert.get()), subjectName)) return nullptr;
  X509_NAME* issuerName = issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(cert.get());
  if (X509_set_issuer_name(cert.get(), issuerName) != 1) return nullptr;
  return cert;
}

std::optional<std::string> pem(X509* cert) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return std::nullopt;
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  // The data pointer leads into the BIO's own buffer, so the text is copied before the BIO is
  // freed.
  return std::string(data, static_cast<std::size_t>(n));
}

std::optional<std::string> pem(EVP_PKEY* key) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  // No cipher or passphrase is given, so the key text is unencrypted.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return std::nullopt;
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

bool writeFile(const std::filesystem::path& path, const std::string& content, bool secret) {
  std::error_code ec;
  // Removing the old file first means the new one does not inherit its permissions. A file that is
  // not there is no error.
  std::filesystem::remove(path, ec);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // The mode is narrowed before the key text is handed to the stream.
    if (secret) chmod(path.c_str(), 0600);
    out << content;
    if (!out) return false;
  }
  return true;
}

}  // namespace

std::optional<MadeCertificates> CertificateMaker::make(const Request& request) {
  Owned<EVP_PKEY> caKey = makeKey();
  Owned<EVP_PKEY> serverKey = makeKey();
  if (!caKey || !serverKey) return std::nullopt;

  // One extra day keeps the authority valid beyond the server certificate: 31 days against 30 by
  // default.
  Owned<X509> ca = makeCertificate(caKey.get(), request.authorityName, nullptr, request.validDays + 1);
  if (!ca) return std::nullopt;
  if (!addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash"))
    return std::nullopt;
  // X509_sign returns the signature's size, and zero on failure.
  if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) return std::nullopt;

  Owned<X509> server = makeCertificate(serverKey.get(), request.serverName, ca.get(), request.validDays);
  if (!server) return std::nullopt;
  std::string san;
  for (const auto& d : request.dnsNames) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& ip : request.ipAddresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
  if (!addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
      (!san.empty() && !addExtension(server.get(), ca.get(), NID_subject_alt_name, san)))
    return std::nullopt;
  if (X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) return std::nullopt;

  auto caPem = pem(ca.get());
  auto serverPem = pem(server.get());
  auto keyPem = pem(serverKey.get());
  if (!caPem || !serverPem || !keyPem) return std::nullopt;
  return MadeCertificates{*caPem, *serverPem, *keyPem};
}

std::optional<CertificateFiles> CertificateMaker::write(const MadeCertificates& made,
                                                        const std::filesystem::path& directory) {
  CertificateFiles files{directory / "ca.pem", directory / "server.pem", directory / "server-key.pem"};
  // Writing stops at the first failure and leaves the files already written in place.
  if (!writeFile(files.caCertificate, made.caCertificatePem, false) ||
      !writeFile(files.serverCertificate, made.serverCertificatePem, false) ||
      !writeFile(files.serverKey, made.serverKeyPem, true))
    return std::nullopt;
  return files;
}

}  // namespace zuvo::platform
