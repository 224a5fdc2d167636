/*
 * Lets code written against ControlStream run on a platform TCP stream pair, which it closes on
 * destruction.
 */
#pragma once
// The control stream over a real TCP stream pair.

#include "net/ControlStream.h"

namespace zuvo {

class TcpControlStream final : public ControlStream {
public:
  static std::shared_ptr<ControlStream> create(const std::string& host, std::uint16_t port);

  // `pair` must not be null: the methods and the destructor use it unchecked.
  explicit TcpControlStream(std::shared_ptr<platform::TcpStreamPair> pair);
  ~TcpControlStream() override;

  void setVoipServiceType(bool enabled) override;
  bool open(platform::RunLoop& loop, EventHandler handler) override;
  std::ptrdiff_t read(std::span<std::uint8_t> buffer) override;
  std::ptrdiff_t write(std::span<const std::uint8_t> bytes) override;
  void close() override;
  platform::StreamStatus status() const override;

private:
  // The pointer is fixed at construction, so reading it needs no lock.
  const std::shared_ptr<platform::TcpStreamPair> pair_;
};

}  // namespace zuvo
