/*
 * Forwards the control stream's calls to one TCP stream pair and returns the pair's results
 * unchanged. Only open() does more: it adapts the event handler, then starts the pair.
 */
#include "net/TcpControlStream.h"

namespace zuvo {

using platform::StreamEvent;
using platform::TcpStreamPair;

std::shared_ptr<ControlStream> TcpControlStream::create(const std::string& host, std::uint16_t port) {
  return std::make_shared<TcpControlStream>(TcpStreamPair::create(host, port));
}

TcpControlStream::TcpControlStream(std::shared_ptr<TcpStreamPair> pair) : pair_(std::move(pair)) {}

// Closes explicitly, because another owner of the shared pair could otherwise keep the connection
// open after this stream is gone.
TcpControlStream::~TcpControlStream() { pair_->close(); }

void TcpControlStream::setVoipServiceType(bool enabled) { pair_->setVoipServiceType(enabled); }

bool TcpControlStream::open(platform::RunLoop& loop, EventHandler handler) {
  // Installed before the pair opens, so that no early event lacks a receiver. The lambda owns the
  // handler but holds no reference to this stream.
  pair_->setEventHandler([handler = std::move(handler)](TcpStreamPair&, StreamEvent event) { handler(event); });
  return pair_->open(loop);
}

std::ptrdiff_t TcpControlStream::read(std::span<std::uint8_t> buffer) { return pair_->read(buffer); }

std::ptrdiff_t TcpControlStream::write(std::span<const std::uint8_t> bytes) { return pair_->write(bytes); }

void TcpControlStream::close() { pair_->close(); }

platform::StreamStatus TcpControlStream::status() const { return pair_->status(); }

}  // namespace zuvo
