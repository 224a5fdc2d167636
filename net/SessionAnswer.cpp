/*
 * Stores and reads the answer's fields under one mutex. Storing does not touch the received flag,
 * so the storing side calls markReceived() afterwards.
 */
#include "net/SessionAnswer.h"

namespace zuvo {

void SessionAnswer::storeProceed(std::int32_t sessionId, std::string mediaHost, std::int32_t mediaPort) {
  std::lock_guard l(mutex_);
  fields_.result = kProceed;
  fields_.sessionId = sessionId;
  fields_.mediaHost = std::move(mediaHost);
  fields_.mediaPort = mediaPort;
}

void SessionAnswer::storeUnknownPeers() {
  std::lock_guard l(mutex_);
  fields_.result = kUnknownPeers;
}

// Takes all fields under one lock. Separate calls to the single getters may straddle a new answer
// and mix two of them.
SessionAnswer::Fields SessionAnswer::fields() const {
  std::lock_guard l(mutex_);
  return fields_;
}

std::int32_t SessionAnswer::result() const {
  std::lock_guard l(mutex_);
  return fields_.result;
}

std::int32_t SessionAnswer::sessionId() const {
  std::lock_guard l(mutex_);
  return fields_.sessionId;
}

std::string SessionAnswer::mediaHost() const {
  std::lock_guard l(mutex_);
  return fields_.mediaHost;
}

std::int32_t SessionAnswer::mediaPort() const {
  std::lock_guard l(mutex_);
  return fields_.mediaPort;
}

}  // namespace zuvo
