#pragma once
// A UDP socket wrapped as a run-loop source: bound to an ephemeral port (or a given one),
// optionally connected to one peer, with a handler called on the attached loop for every datagram.
//
// The source is level-triggered: each turn in which the socket is readable (or holds a pending
// error, such as the refusal a connected socket learns from an ICMP port-unreachable) takes one
// datagram and calls the handler once; more datagrams come on the next turns. A connected socket
// only receives from its peer.
//
// close() closes the descriptor exactly once; it may be called from any thread, also from inside
// the handler, and more than once. When close() or detach() returns, the handler is not called
// again: called from another thread, they wait for a handler call in progress to return.

#include "platform/net/SocketAddress.h"
#include "platform/runloop/RunLoop.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zuvo::platform {

enum class IpFamily { V4, V6 };

// One received datagram. `bytes` is cut to the receive buffer; `length` is the datagram's real
// length (0 for an empty datagram). With `error` set (an errno value) nothing was received.
struct Datagram {
  std::span<const std::uint8_t> bytes;
  std::size_t length = 0;
  SocketAddress from;
  int error = 0;

  bool truncated() const { return length > bytes.size(); }
};

class UdpSocket : public std::enable_shared_from_this<UdpSocket> {
public:
  using DatagramHandler = std::function<void(UdpSocket& socket, const Datagram& datagram)>;

  static std::shared_ptr<UdpSocket> create();
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Makes a non-blocking datagram socket bound to `localHost` (numeric; empty for every address of
  // the family) and `localPort` (0 for an ephemeral port). An open socket is closed first.
  bool open(IpFamily family = IpFamily::V4, const std::string& localHost = {}, std::uint16_t localPort = 0);
  // Connects to a numeric host (no name resolution) and port. False when the host is not numeric,
  // of the other family, or the socket is not open.
  bool connect(const std::string& host, std::uint16_t port);
  // A fresh descriptor in place of the current one: opened as before (a new ephemeral port),
  // connected to the same peer, with the same buffer sizes, and attached with the same handler to
  // `loop` (nullptr: the loop it was attached to; none if it was not attached).
  bool reopen(RunLoop* loop = nullptr);
  // Receive and send buffer sizes, applied now and to every re-opened descriptor.
  bool setBufferSizes(int receiveBytes, int sendBytes);

  // Sends one datagram to the connected peer / to `to`. Returns the bytes sent, -1 on an error.
  std::ptrdiff_t send(std::span<const std::uint8_t> bytes);
  std::ptrdiff_t sendTo(std::span<const std::uint8_t> bytes, const SocketAddress& to);

  // Takes one datagram into `buffer`, waiting up to `timeoutSeconds` of Clock time (0: no wait).
  // Nothing within the time gives error EAGAIN. Not to be mixed with an attached handler by
  // accident: both take datagrams from the same socket.
  Datagram receive(std::span<std::uint8_t> buffer, double timeoutSeconds = 0);

  // Calls `handler` on `loop`'s thread for every datagram, taking at most `maxDatagramBytes` of
  // each. Replaces an earlier attachment.
  bool attach(RunLoop& loop, DatagramHandler handler, std::size_t maxDatagramBytes = 2048,
              RunLoopMode mode = RunLoopMode::Common);
  void detach();
  bool isAttached() const;

  void close();
  bool isOpen() const;

  SocketAddress localAddress() const;
  std::optional<SocketAddress> peerAddress() const;
  // The descriptor, for diagnostics and tests only (-1 when closed). Never close it.
  int nativeHandle() const;

private:
  UdpSocket() = default;

  bool openLocked(IpFamily family, const std::string& localHost, std::uint16_t localPort);
  bool attachLocked();
  void detachLocked();
  void closeLocked();
  void onFdEvent(unsigned generation);

  std::recursive_mutex deliveryMutex_;
  mutable std::mutex mutex_;
  int fd_ = -1;
  unsigned generation_ = 0;
  IpFamily family_ = IpFamily::V4;
  std::string localHost_;
  std::uint16_t localPort_ = 0;
  std::optional<SocketAddress> peer_;
  int receiveBufferBytes_ = 0;
  int sendBufferBytes_ = 0;

  // The attachment; kept across re-opens.
  std::shared_ptr<RunLoop> loop_;
  RunLoopMode mode_ = RunLoopMode::Common;
  DatagramHandler handler_;
  std::size_t maxDatagramBytes_ = 2048;
  std::shared_ptr<FdSource> source_;
};

}  // namespace zuvo::platform
