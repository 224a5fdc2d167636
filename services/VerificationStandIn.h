#pragma once
// The phone-verification service stand-in: HTTPS on loopback with a certificate made at start (its
// authority written as ca.pem for the clients' "caFile" setting). POST "/PhoneNumberAuthen/NNNN"
// (four digits) with the JSON body {"country_code", "phone_number", "transaction_id", "prod" ("1.1"
// code by SMS, "1.2" by phone call), "platform", "lang"} is answered in plain text:
//   the seed of the transaction: for each new transaction, and for each call request, a new seed is
//   made and the code the client derives from it (the first three digits of the MD5 of seed,
//   verification constant and transaction id, hyphens removed) is "sent": by SMS into the outbox,
//   or for a call recorded (and put into the outbox too, as the words a call would read out);
//   "2" for a country the service does not serve (a knob); "1" or "0" when a knob says so.
// A body that is not such an object is answered 400, other paths 404. Knobs: an error status for
// every answer, garbage, a fixed answer. Every public operation may be called from any thread.

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "services/StandIn.h"

namespace zuvo::services {

struct VerificationStandInOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;
  std::filesystem::path certificateDirectory;  // a private temporary folder when empty
  // When set: the certificate another stand-in made there (server.pem, server-key.pem, with its
  // authority ca.pem) is served instead of a new one, so clients trust both through one CA file.
  std::filesystem::path sharedCertificateDirectory;
  std::string verificationConstant;            // 32 upper-case hex digits
  // Where the codes go: (number, text). Logged only when empty.
  std::function<void(const std::string&, const std::string&)> sendSms;
};

// 32 random upper-case hexadecimal digits.
std::string randomVerificationConstant();
// The constant kept in `file` (made there, readable by the owner only, when absent or unusable), so
// that clients' settings stay right across restarts of the stand-ins.
std::string loadOrMakeVerificationConstant(const std::filesystem::path& file);

class VerificationStandIn final : public StandIn {
public:
  static constexpr std::size_t kMaxBodyBytes = 16 * 1024;
  static constexpr const char* kPathPrefix = "/PhoneNumberAuthen/";

  struct Poll {
    std::string countryCode;
    std::string phoneNumber;
    std::string transactionId;
    std::string prod;
    std::string contentType;
    std::string userAgent;
  };

  explicit VerificationStandIn(VerificationStandInOptions options);
  ~VerificationStandIn() override;

  std::string name() const override { return "verification"; }
  bool start(std::string& error) override;
  void stop() override;
  std::uint16_t port() const override { return port_.load(); }
  std::filesystem::path caFile() const;

  // The code a client derives from these (the stand-in's own copy of the client's check).
  static std::string codeFor(const std::string& seed, const std::string& constant, const std::string& transaction);

  // --- knobs ---
  void setUnsupportedCountries(std::set<std::string> countryCodes);
  void setErrorStatus(int status);         // 0: normal answers
  void setFixedAnswer(std::string answer); // empty: normal answers
  void setGarbage(bool on);

  // --- test hooks ---
  std::vector<Poll> polls() const;
  std::size_t pollCount() const;
  std::vector<std::string> callRequests() const;  // numbers that asked for a call

private:
  void answer(const httplib::Request& request, httplib::Response& response);
  std::string newSeed();

  const VerificationStandInOptions options_;
  std::atomic<std::uint16_t> port_{0};
  std::filesystem::path certDir_;
  bool ownCertDir_ = false;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> seeds_;  // transaction id -> seed
  std::set<std::string> unsupported_;
  int errorStatus_ = 0;
  std::string fixedAnswer_;
  bool garbage_ = false;
  std::vector<Poll> polls_;
  std::vector<std::string> calls_;
};

}  // namespace zuvo::services
