#pragma once
// Makes a throwaway certificate authority and a server certificate signed by it, for the local
// HTTPS stand-ins and their tests: the server presents the certificate, and the client trusts the
// authority through its CA-file setting. Keys are fresh ECDSA P-256 keys; nothing is stored
// unless written out.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::platform {

struct MadeCertificates {
  std::string caCertificatePem;
  std::string serverCertificatePem;
  std::string serverKeyPem;
};

struct CertificateFiles {
  std::filesystem::path caCertificate;
  std::filesystem::path serverCertificate;
  std::filesystem::path serverKey;
};

class CertificateMaker {
public:
  struct Request {
    std::string authorityName = "ZuVO Local Test Authority";
    std::string serverName = "localhost";  // the subject's common name
    // Subject alternative names the certificate is valid for.
    std::vector<std::string> dnsNames{"localhost"};
    std::vector<std::string> ipAddresses{"127.0.0.1", "::1"};
    int validDays = 30;
  };

  // Fresh keys and certificates; nullopt when OpenSSL fails. The validity starts an hour before
  // the system's real time: the verifier on the other side checks against that time, not against
  // a test's manual clock.
  static std::optional<MadeCertificates> make(const Request& request);
  static std::optional<MadeCertificates> make() { return make(Request{}); }

  // Writes "ca.pem", "server.pem" and "server-key.pem" (the key readable by the owner only) into
  // `directory`, which must exist.
  static std::optional<CertificateFiles> write(const MadeCertificates& made, const std::filesystem::path& directory);
};

}  // namespace zuvo::platform
