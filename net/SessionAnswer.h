#pragma once
// The answer to the pending session request: result, session id, media host and port, stored by the
// receive dispatch on the control thread and read by the push-to-talk thread. The fields are written
// and read under one small lock, so a late answer cannot tear what a reader takes; the "received" flag
// is set after the fields are stored.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace zuvo {

class SessionAnswer {
public:
  enum Result : std::int32_t { kProceed = 0, kUnknownPeers = 1, kNoAnswer = 2 };

  struct Fields {
    std::int32_t result = kUnknownPeers;
    std::int32_t sessionId = 0;
    std::string mediaHost;
    std::int32_t mediaPort = 0;
  };

  // A proceeding answer: result 0 with its session and media server.
  void storeProceed(std::int32_t sessionId, std::string mediaHost, std::int32_t mediaPort);
  // An answer naming peers that do not use the service: result 1; the session fields stay.
  void storeUnknownPeers();
  // Set last, after the fields.
  void markReceived() { received_.store(true, std::memory_order_release); }
  void clearReceived() { received_.store(false, std::memory_order_release); }
  bool received() const { return received_.load(std::memory_order_acquire); }

  Fields fields() const;
  std::int32_t result() const;
  std::int32_t sessionId() const;
  // A copy: stays valid whatever answer comes next.
  std::string mediaHost() const;
  std::int32_t mediaPort() const;

private:
  mutable std::mutex mutex_;
  Fields fields_;
  std::atomic<bool> received_{false};
};

}  // namespace zuvo
