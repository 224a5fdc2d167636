#pragma once
// The push and SMS stand-in: plain HTTP on loopback.
//
// SMS outbox: every text the system sends (verification codes, invitations) is recorded, logged
// (recipient and text) and readable:
//   POST /sms   {"to": ["NUMBER", ...], "body": "TEXT"}   records one text per recipient
//   GET  /sms?to=NUMBER   [{"to": "...", "body": "...", "time": seconds}, ...] oldest first; a
//                         number matches when its digits end with the asked digits or the reverse
//                         (so "5551234567" finds "+15551234567")
//   GET  /sms             every text
// Push (see PushQueue): a device registers and gets a token; payloads for a token wait in its
// queue until the device takes them:
//   POST (or GET) /push/register      {"token": "64 hex digits"}
//   GET  /push/next?token=T&wait=S[&ack=N]
//                                     [payload, ...] as soon as one is queued, or [] after S seconds
//                                     (at most 120): the running client's held request (a long
//                                     poll; the client asks for about a minute). The answer's
//                                     "X-Push-Last" header numbers its last payload; with `ack`, the
//                                     payloads up to N are removed first and those answered stay
//                                     queued until a later request acknowledges them, so a push
//                                     that wakes a request whose client has gone is not lost (it
//                                     waits for the next request or the next start). Without `ack`,
//                                     what is answered is removed.
//   GET  /push/pending?token=T        [payload, ...] at once: a starting client's launch options
//   POST /push/send  {"token": T, "payload": {...}}   queues a payload (tests, the control stand-in)
// Bad bodies are answered 400, unknown tokens 404. Every public operation may be called from any
// thread. The holds run on the clock that was current when start() was called (a manual clock in a
// test moves them with advance()); stop() releases every held request at once.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Clock.h"
#include "services/HttpServerRunner.h"
#include "services/StandIn.h"

namespace zuvo::services {

struct MessagingStandInOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;
};

class MessagingStandIn final : public StandIn {
public:
  static constexpr std::size_t kMaxTexts = 10000;
  static constexpr std::size_t kMaxQueuedPayloads = 100;
  static constexpr double kMaxWaitSeconds = 120;

  struct Text {
    std::string to;
    std::string body;
    double time = 0;
  };

  explicit MessagingStandIn(MessagingStandInOptions options = {});
  ~MessagingStandIn() override;

  std::string name() const override { return "push and SMS"; }
  bool start(std::string& error) override;
  void stop() override;
  std::uint16_t port() const override { return runner_.port(); }

  // --- SMS ---
  void recordText(const std::string& to, const std::string& body);
  std::vector<Text> textsTo(const std::string& number) const;
  std::vector<Text> allTexts() const;

  // --- push ---
  std::string registerDevice();
  bool isRegistered(const std::string& token) const;
  // Queues a payload for a registered token; false for an unknown token or a full queue.
  bool queuePush(const std::string& token, const nlohmann::json& payload);
  // The control stand-in's push hook: a payload (JSON text) for a device token as a registration
  // carries it (hex digits, possibly with blanks or brackets) is queued for that device.
  std::function<void(const std::string& token, const std::string& payload)> pushSender();
  // What is queued for the token, waiting up to `seconds` for the first one. With `ack`, the
  // payloads numbered up to it are removed first and the ones returned stay queued; without, the
  // ones returned are removed. `last` receives the number of the last one returned (0: none).
  std::vector<nlohmann::json> takePushes(const std::string& token, double seconds,
                                         std::optional<std::uint64_t> ack = std::nullopt,
                                         std::uint64_t* last = nullptr);
  std::size_t queuedPushes(const std::string& token) const;
  // How many push requests are being held now (their deadline is set), for tests that move the
  // clock past a hold.
  std::size_t heldRequests() const;

private:
  void install(httplib::Server& server);

  const MessagingStandInOptions options_;
  HttpServerRunner runner_;
  mutable std::mutex mutex_;
  std::condition_variable pushed_;
  std::shared_ptr<platform::Clock> clock_;  // guarded by mutex_
  bool stopping_ = false;
  std::size_t holding_ = 0;
  std::vector<Text> texts_;
  struct Queued {
    std::uint64_t number = 0;
    nlohmann::json payload;
  };
  std::map<std::string, std::deque<Queued>> queues_;
  std::uint64_t nextNumber_ = 1;
};

}  // namespace zuvo::services
