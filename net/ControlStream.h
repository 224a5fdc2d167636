#pragma once
// The control connection as the control thread sees it: one stream pair with open / can-accept-bytes /
// bytes-available / error / end events on the run loop it was opened on. The real one is a TCP stream
// pair (TcpControlStream); tests put scripted streams in its place through the factory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/net/TcpStreamPair.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo {

class ControlStream {
public:
  using EventHandler = std::function<void(platform::StreamEvent event)>;

  virtual ~ControlStream() = default;

  // TCP keep-alive and no Nagle delay: the nearest equivalent of a voice-over-IP service type.
  virtual void setVoipServiceType(bool enabled) = 0;
  // Starts connecting; events go to `handler` on `loop`'s thread (the caller's). False when the
  // stream cannot start.
  virtual bool open(platform::RunLoop& loop, EventHandler handler) = 0;
  // As TcpStreamPair: bytes (> 0), 0 at the end, TcpStreamPair::kWouldBlock, -1 on an error.
  virtual std::ptrdiff_t read(std::span<std::uint8_t> buffer) = 0;
  // Bytes taken (possibly fewer than given), -1 on an error. Any thread.
  virtual std::ptrdiff_t write(std::span<const std::uint8_t> bytes) = 0;
  // Idempotent; once it returns, the handler is not called again.
  virtual void close() = 0;
  virtual platform::StreamStatus status() const = 0;
};

using ControlStreamFactory = std::function<std::shared_ptr<ControlStream>(const std::string& host, std::uint16_t port)>;

}  // namespace zuvo
