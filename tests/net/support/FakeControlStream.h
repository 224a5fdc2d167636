#pragma once
// A control stream the test drives: it connects when told, records what is written, and delivers
// scripted bytes and events on the run loop it was opened on, with the close guarantee of the real
// stream (once close() returns, the handler is not called again).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ProtoBuf/ZuvoMessages.pb.h"
#include "net/ControlStream.h"

namespace zuvo::testing {

class FakeControlStream final : public ControlStream, public std::enable_shared_from_this<FakeControlStream> {
public:
  FakeControlStream(std::string host, std::uint16_t port);

  void setVoipServiceType(bool enabled) override;
  bool open(platform::RunLoop& loop, EventHandler handler) override;
  std::ptrdiff_t read(std::span<std::uint8_t> buffer) override;
  std::ptrdiff_t write(std::span<const std::uint8_t> bytes) override;
  void close() override;
  platform::StreamStatus status() const override;

  // The connection comes up: OpenCompleted, then CanAcceptBytes (at the open, if not opened yet).
  void accept();
  // One more CanAcceptBytes (as after a write).
  void fireCanAcceptBytes();
  // Bytes from the server; HasBytesAvailable comes while unread bytes wait.
  void deliver(const std::vector<std::uint8_t>& bytes);
  void deliver(const wire::control::ZuvoMessage& message);
  void fail();
  void end();
  // Later writes take at most this many bytes (nullopt: all).
  void setWriteLimit(std::optional<std::size_t> limit);

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  bool isOpened() const;
  bool isClosed() const;
  bool voip() const;
  std::vector<std::uint8_t> written() const;
  // The frames written so far, parsed.
  std::vector<wire::control::ZuvoMessage> writtenMessages() const;
  std::size_t pendingInbound() const;

private:
  void post(platform::StreamEvent event);
  void deliverNow(platform::StreamEvent event);

  const std::string host_;
  const std::uint16_t port_;
  std::recursive_mutex deliveryMutex_;
  mutable std::mutex mutex_;
  EventHandler handler_;
  std::shared_ptr<platform::RunLoop> loop_;
  platform::StreamStatus status_ = platform::StreamStatus::NotOpen;
  bool closed_ = false;
  bool voip_ = false;
  bool opened_ = false;
  bool acceptedBeforeOpen_ = false;
  std::optional<std::size_t> writeLimit_;
  std::vector<std::uint8_t> written_;
  std::vector<std::uint8_t> inbound_;
};

}  // namespace zuvo::testing
