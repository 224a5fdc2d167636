#pragma once
// A TCP connection seen as a read stream and a write stream, driven by a run loop.
//
// Events reach one handler on the run loop the pair was opened on: OpenCompleted once the
// connection is up, then CanAcceptBytes once; after that CanAcceptBytes comes again only after a
// write (edge style: one event per write, when the socket can take more). HasBytesAvailable comes
// while unread bytes wait (level style: read them, or it comes again next turn). EndEncountered
// when the peer closed its side, ErrorOccurred on a failed connect, a reset or a failed write.
// After End or Error no further events come.
//
// Host names are resolved on a global work queue, off the loop's thread; numeric hosts at once.
// Every address the resolver gives (IPv4 and IPv6) is tried in turn before an error is reported.
//
// read() and write() never block and may be called from any thread; close() may be called from
// any thread, also from inside the handler, and more than once. When close() returns, the handler
// is not called again: called from another thread it waits for a handler call in progress to
// return, so do not call it while holding a lock that the handler takes.

#include "platform/net/SocketAddress.h"
#include "platform/runloop/RunLoop.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace zuvo::platform {

enum class StreamEvent { OpenCompleted, CanAcceptBytes, HasBytesAvailable, ErrorOccurred, EndEncountered };
enum class StreamStatus { NotOpen, Opening, Open, AtEnd, Closed, Error };

const char* streamEventName(StreamEvent event);
const char* streamStatusName(StreamStatus status);

class TcpStreamPair : public std::enable_shared_from_this<TcpStreamPair> {
public:
  using EventHandler = std::function<void(TcpStreamPair& pair, StreamEvent event)>;

  // read(): nothing to read right now, the stream is still open.
  static constexpr std::ptrdiff_t kWouldBlock = -2;

  // A pair that is not open yet: set the handler and options, then open().
  static std::shared_ptr<TcpStreamPair> create(std::string host, std::uint16_t port);
  // create(), setEventHandler() and open() in one step.
  static std::shared_ptr<TcpStreamPair> connect(std::string host, std::uint16_t port, RunLoop& loop,
                                                EventHandler handler, RunLoopMode mode = RunLoopMode::Default);

  ~TcpStreamPair();
  TcpStreamPair(const TcpStreamPair&) = delete;
  TcpStreamPair& operator=(const TcpStreamPair&) = delete;

  void setEventHandler(EventHandler handler);

  // The nearest equivalent of a voice-over-IP network service: TCP keep-alive probes (so a dead
  // path is noticed while the line is quiet) and no Nagle delay (small frames go out at once).
  // Applies to the socket at once, or to the socket the pair makes later.
  void setVoipServiceType(bool enabled);
  bool isVoipServiceType() const;

  // Starts resolving and connecting; events go to `loop`, whose thread must own it. False when the
  // pair was opened or closed before, or the loop is not held by a shared pointer.
  bool open(RunLoop& loop, RunLoopMode mode = RunLoopMode::Default);

  // Bytes read (> 0), 0 at the end of the stream, kWouldBlock when nothing waits, -1 on an error or
  // when the stream is not open.
  std::ptrdiff_t read(std::span<std::uint8_t> buffer);
  // Bytes taken by the socket (0 when it takes none right now), -1 on an error or when the stream
  // is not open. A failed write also delivers ErrorOccurred on the loop.
  std::ptrdiff_t write(std::span<const std::uint8_t> bytes);
  std::ptrdiff_t write(const std::string& bytes) {
    return write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }

  void close();

  StreamStatus status() const;
  // The errno value (or a resolver failure, reported as EHOSTUNREACH) behind the last error; 0 if none.
  int errorCode() const;
  std::string errorText() const;

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  SocketAddress peerAddress() const;
  SocketAddress localAddress() const;
  // The socket, for diagnostics and tests only (-1 when there is none). Never close it.
  int nativeHandle() const;

private:
  TcpStreamPair(std::string host, std::uint16_t port);

  void beginConnect(std::vector<SocketAddress> addresses, std::string resolveError);
  // With mutex_ held: connects to the next address; false when none is left.
  bool connectNextLocked();
  void applyOptionsLocked();
  void onFdEvent(unsigned generation, unsigned events);
  // With mutex_ held: records a failure and detaches from the loop.
  void failLocked(int error, std::string text);
  void requestWritableLocked();
  void deliverPendingError();
  void deliver(std::unique_lock<std::mutex>& lock, StreamEvent event);
  void closeSocketLocked();

  const std::string host_;
  const std::uint16_t port_;

  // Held while the handler runs; close() from another thread takes it to wait for that call.
  std::recursive_mutex deliveryMutex_;
  mutable std::mutex mutex_;
  EventHandler handler_;
  std::shared_ptr<RunLoop> loop_;
  RunLoopMode mode_ = RunLoopMode::Default;
  std::shared_ptr<FdSource> source_;
  int fd_ = -1;
  unsigned generation_ = 0;  // one per socket made, so a stale source event is recognised
  StreamStatus status_ = StreamStatus::NotOpen;
  bool closed_ = false;
  bool voip_ = false;
  bool wantWritable_ = false;
  bool endDelivered_ = false;
  bool errorPending_ = false;
  int error_ = 0;
  std::string errorText_;
  std::vector<SocketAddress> addresses_;
  std::size_t nextAddress_ = 0;
  SocketAddress peer_;
};

}  // namespace zuvo::platform
