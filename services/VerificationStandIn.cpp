/*
 * Plays a phone-verification server over HTTPS: it hands out a seed per transaction and sends the
 * code that follows from that seed. start() settles the certificate folder, loads the certificate
 * and listens on a thread that stop() joins. Each POST then goes through answer(), which validates
 * it, decides about the seed under the mutex, lets the knobs override the reply, and otherwise
 * sends the code and returns the seed. The certificate folder and port outlive stop(), so a
 * restart can use them again.
 */
#include "services/VerificationStandIn.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "platform/base/CertificateMaker.h"
#include "platform/base/Clock.h"
#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "services/HttpsStandInServer.h"

namespace zuvo::services {

namespace {

constexpr const char* kTag = "verification";

// The route accepts one or more digits; this narrows it to exactly four. The length is compared
// first, so the prefix comparison and the loop stay within the path.
bool fourDigits(const std::string& path) {
  const std::string prefix = VerificationStandIn::kPathPrefix;
  if (path.size() != prefix.size() + 4 || path.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < path.size(); ++i)
    if (path[i] < '0' || path[i] > '9') return false;
  return true;
}

// A missing member and one of another type both come back empty. Without the type check, a number
// sent as phone_number would make get throw.
std::string textMember(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Sixteen random bytes give 32 digits; the result is empty when the random source fails.
std::string randomVerificationConstant() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  return platform::hexString(bytes, sizeof bytes, true);
}

std::string loadOrMakeVerificationConstant(const std::filesystem::path& file) {
  std::string kept;
  if (std::FILE* f = std::fopen(file.c_str(), "r")) {
    char buffer[64] = {};
    // Reads at most 32 characters, so a newline after the constant does no harm, while a shorter
    // file fails the length check below.
    const std::size_t n = std::fread(buffer, 1, 32, f);
    std::fclose(f);
    kept.assign(buffer, n);
  }
  // Lower-case digits count as unusable too, and the file is then replaced with a new constant.
  const bool usable = kept.size() == 32 && std::all_of(kept.begin(), kept.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  });
  if (usable) return kept;
  const std::string made = randomVerificationConstant();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!::write(fd, made.data(), made.size());
    ::close(fd);
  }
  return made;
}

VerificationStandIn::VerificationStandIn(VerificationStandInOptions options) : options_(std::move(options)) {}

VerificationStandIn::~VerificationStandIn() {
  // The server goes first, then the folder with its certificate files. Only a folder marked as
  // this object's own is deleted, never a shared one.
  stop();
  if (ownCertDir_) {
    std::error_code ec;
    std::filesystem::remove_all(certDir_, ec);
  }
}

std::filesystem::path VerificationStandIn::caFile() const { return certDir_ / "ca.pem"; }

// Hyphens are removed from the joined text before hashing, then the first three decimal digits of
// the hex digest are taken and letters skipped: a digest starting A3F0B9 gives 309. A digest with
// fewer than three such digits is filled up with zeros.
std::string VerificationStandIn::codeFor(const std::string& seed, const std::string& constant,
                                         const std::string& transaction) {
  std::string joined = seed + constant + transaction;
  std::erase(joined, '-');
  const std::string hex = platform::hexString(platform::md5Digest(joined), true);
  std::string code;
  for (char c : hex) {
    if (c >= '0' && c <= '9') code += c;
    if (code.size() == 3) break;
  }
  while (code.size() < 3) code += '0';
  return code;
}

bool VerificationStandIn::start(std::string& error) {
  if (server_) return true;
  if (certDir_.empty() && !options_.sharedCertificateDirectory.empty()) {
    certDir_ = options_.sharedCertificateDirectory;
  }
  if (certDir_.empty()) {
    certDir_ = certificateFolder(options_.certificateDirectory, "verification", ownCertDir_, error);
    if (certDir_.empty()) return false;
  }
  std::filesystem::path certificate = certDir_ / "server.pem";
  std::filesystem::path key = certDir_ / "server-key.pem";
  if (options_.sharedCertificateDirectory.empty()) {
    auto made = platform::CertificateMaker::make();
    if (!made) {
      error = "cannot make the verification certificates";
      return false;
    }
    auto files = platform::CertificateMaker::write(*made, certDir_);
    if (!files) {
      error = "cannot write the verification certificates to " + certDir_.string();
      return false;
    }
    certificate = files->serverCertificate;
    key = files->serverKey;
  }
  auto server = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
  if (!server->is_valid()) {
    error = "the verification server cannot load its certificate";
    return false;
  }
  server->set_keep_alive_timeout(1);
  server->set_read_timeout(5);
  server->set_write_timeout(5);
  server->set_payload_max_length(kMaxBodyBytes);
  server->Post(R"(/PhoneNumberAuthen/(\d+))",
               [this](const httplib::Request& rq, httplib::Response& rs) { answer(rq, rs); });
  // A restart asks for the port used before: if port 0 first led to 40123, the next start wants
  // 40123 again and clients' settings stay valid.
  const std::uint16_t wanted = port_.load() != 0 ? port_.load() : options_.port;
  if (!listenExclusively(*server, options_.bindAddress, wanted, port_, thread_, error)) return false;
  // Set only after listening succeeded, so a failed start() can be tried again and stop() has
  // nothing to do in between.
  server_ = std::move(server);
  return true;
}

void VerificationStandIn::stop() {
  if (!server_) return;
  // Stopping ends the listening loop; joining before that would wait forever, and the server
  // object must outlive the thread that runs in it.
  server_->stop();
  thread_.join();
  server_.reset();
}

std::string VerificationStandIn::newSeed() {
  unsigned char bytes[6];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "SEEDSEED";
  // Letters only after a leading "S": never "0", "1" or "2", which mean something else.
  std::string seed = "S";
  for (unsigned char b : bytes) {
    // The remainder maps a byte to a letter, so 27 becomes B; a seed made here is seven letters
    // long.
    seed += static_cast<char>('A' + b % 26);
  }
  return seed;
}

void VerificationStandIn::setUnsupportedCountries(std::set<std::string> countryCodes) {
  std::lock_guard lock(mutex_);
  unsupported_ = std::move(countryCodes);
}

void VerificationStandIn::setErrorStatus(int status) {
  std::lock_guard lock(mutex_);
  errorStatus_ = status;
}

void VerificationStandIn::setFixedAnswer(std::string answer) {
  std::lock_guard lock(mutex_);
  fixedAnswer_ = std::move(answer);
}

void VerificationStandIn::setGarbage(bool on) {
  std::lock_guard lock(mutex_);
  garbage_ = on;
}

std::vector<VerificationStandIn::Poll> VerificationStandIn::polls() const {
  std::lock_guard lock(mutex_);
  return polls_;
}

std::size_t VerificationStandIn::pollCount() const {
  std::lock_guard lock(mutex_);
  return polls_.size();
}

// One entry per call request that got a new seed, so a number that asked twice appears twice and
// unsupported countries do not appear.
std::vector<std::string> VerificationStandIn::callRequests() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void VerificationStandIn::answer(const httplib::Request& request, httplib::Response& response) {
  if (!fourDigits(request.path)) {
    response.status = 404;
    return;
  }
  // Parsing without exceptions: broken JSON yields a value that is not an object, the fields stay
  // empty and the request ends in the 400 below.
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  Poll poll;
  if (body.is_object()) {
    poll.countryCode = textMember(body, "country_code");
    poll.phoneNumber = textMember(body, "phone_number");
    poll.transactionId = textMember(body, "transaction_id");
    poll.prod = textMember(body, "prod");
  }
  if (poll.transactionId.empty() || poll.phoneNumber.empty() || (poll.prod != "1.1" && poll.prod != "1.2")) {
    response.status = 400;
    response.set_content("not a verification request\n", "text/plain");
    return;
  }
  poll.contentType = request.get_header_value("Content-Type");
  poll.userAgent = request.get_header_value("User-Agent");

  std::string seed;
  bool send = false;
  std::string fixed;
  int errorStatus;
  bool garbage;
  bool unsupported;
  {
    // The lookup and the storing of a seed share one lock, so two simultaneous polls of a new
    // transaction cannot both make one.
    std::lock_guard lock(mutex_);
    polls_.push_back(poll);
    errorStatus = errorStatus_;
    garbage = garbage_;
    fixed = fixedAnswer_;
    unsupported = unsupported_.count(poll.countryCode) > 0;
    auto it = seeds_.find(poll.transactionId);
    const bool call = poll.prod == "1.2";
    // A first "1.1" poll makes a seed and sends a code; repeating it returns the same seed and
    // sends nothing. A "1.2" poll replaces the seed each time, so the code sent before no longer
    // matches.
    if (!unsupported && (it == seeds_.end() || call)) {
      seed = newSeed();
      seeds_[poll.transactionId] = seed;
      send = true;
      if (call) calls_.push_back(poll.phoneNumber);
    } else if (it != seeds_.end()) {
      seed = it->second;
    }
  }
  // From here the first match wins: error status, garbage, fixed answer, unsupported country, then
  // the seed.
  if (errorStatus != 0) {
    response.status = errorStatus;
    response.set_content("verification unavailable\n", "text/plain");
    return;
  }
  if (garbage) {
    response.status = 200;
    // The explicit length is needed because the text starts with a zero byte and would otherwise
    // be taken as empty.
    response.set_content(std::string("\x00\xff\x01", 3), "text/plain");
    return;
  }
  if (!fixed.empty()) {
    response.status = 200;
    response.set_content(fixed, "text/plain");
    return;
  }
  if (unsupported) {
    response.status = 200;
    response.set_content("2", "text/plain");
    return;
  }
  if (send) {
    const std::string code = codeFor(seed, options_.verificationConstant, poll.transactionId);
    const std::string text = poll.prod == "1.2" ? "ZuVO calling: your verification code is " + code
                                                : "Your ZuVO verification code is " + code;
    // The callback runs without the mutex held, and before the reply leaves, so the text is handed
    // over by the time the client has its seed.
    if (options_.sendSms) {
      options_.sendSms(poll.phoneNumber, text);
    } else {
      platform::logInfo(kTag, "code for " + poll.phoneNumber + " made (no SMS outbox)");
    }
  }
  response.status = 200;
  response.set_content(seed, "text/plain");
}

}  // namespace zuvo::services
