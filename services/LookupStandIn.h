#pragma once
// The contacts lookup service stand-in: HTTPS on loopback with a certificate made at start (its
// authority is written as ca.pem for the clients' "caFile" setting). POST "/" with a JSON body
//   {"batch": n, "values": ["<md5 hex of a globalized number>", ...], "me": "...", "refresh": 0|1}
// is answered {"batch": n, "values": [1|0, ...]}: 1 for each hash of a registered user, 0 for every
// other. A user "cc#number" (the control stand-in's key) is known by the MD5 of its lower-case
// country code, "#" and the digits of its number ("ca" users by the "us" form as well, as clients
// globalize Canada). A body that is not such an object is answered 400, other paths 404.
//
// Knobs: an error status for every answer, garbage bodies, slow answers, and answers released in
// reverse batch order (a group of requests is held until all of it has arrived, or one second of
// real time has passed, and answered highest batch first, 50 ms apart). Every public operation may
// be called from any thread.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "services/InterruptibleDelay.h"
#include "services/StandIn.h"

namespace zuvo::services {

struct LookupStandInOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;  // 0: the kernel chooses; port() tells
  // Where ca.pem, server.pem and server-key.pem are written; a private temporary folder when empty.
  std::filesystem::path certificateDirectory;
  std::vector<std::string> registeredUsers;  // "cc#number" keys
  // More keys, asked at each request (the control stand-in's registered users).
  std::function<std::vector<std::string>()> knownUsers;
};

class LookupStandIn final : public StandIn {
public:
  static constexpr std::size_t kMaxBodyBytes = 1u << 20;
  static constexpr std::size_t kMaxValues = 1000;

  struct Request {
    std::int64_t batch = 0;
    std::vector<std::string> values;
    std::string me;
    std::int64_t refresh = 0;
    std::string userAgent;
    std::string contentType;
  };

  explicit LookupStandIn(LookupStandInOptions options = {});
  ~LookupStandIn() override;

  std::string name() const override { return "lookup"; }
  bool start(std::string& error) override;
  void stop() override;
  std::uint16_t port() const override { return port_.load(); }
  // The authority clients must trust (after start).
  std::filesystem::path caFile() const;

  // --- knobs ---
  void setErrorStatus(int status);                   // 0: normal answers
  void setGarbage(bool on);                          // status 200 with bytes that are no JSON
  void setDelay(double seconds);                     // each answer waits this long (the clock current at start)
  void setReverseBatchOrder(std::size_t groupSize);  // 0: off
  void addRegisteredUser(std::string key);

  // --- test hooks ---
  std::vector<Request> requests() const;
  std::uint64_t requestCount() const { return requestCount_.load(); }
  // The hashes a user key is known by.
  static std::vector<std::string> hashesForUser(std::string_view key);

private:
  void answer(const httplib::Request& request, httplib::Response& response);
  void waitForTurn(std::int64_t batch);
  std::set<std::string> userHashes() const;

  const LookupStandInOptions options_;
  std::atomic<std::uint16_t> port_{0};
  std::filesystem::path certDir_;
  bool ownCertDir_ = false;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  InterruptibleDelay delay_;
  std::atomic<std::uint64_t> requestCount_{0};

  mutable std::mutex mutex_;
  std::condition_variable turns_;
  std::shared_ptr<platform::Clock> clock_;
  std::vector<std::string> extraUsers_;
  std::vector<Request> requests_;
  int errorStatus_ = 0;
  bool garbage_ = false;
  double delaySeconds_ = 0;
  std::size_t reverseGroup_ = 0;
  std::multiset<std::int64_t> held_;
  bool groupReleased_ = false;
  double lastRelease_ = 0;  // real monotonic time of the last answer let go in reverse order
  bool stopping_ = false;
};

}  // namespace zuvo::services
