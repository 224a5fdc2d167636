#pragma once
// One client connection of the control stand-in: its socket, the frames it has sent so far (cut by a
// FrameReader, so a frame split across reads is joined), who registered on it, and the bytes waiting
// to go out. Outgoing bytes are queued as chunks with the time each is due, so answers can be
// delayed or split without blocking the loop. Owned and used by the stand-in's loop thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "ProtoBuf/FrameReader.h"
#include "services/UniqueFd.h"
#include "services/UserNumber.h"

namespace zuvo::services {

class ControlConnection {
public:
  ControlConnection(UniqueFd fd, std::uint64_t id);

  int fd() const { return fd_.get(); }
  std::uint64_t id() const { return id_; }
  wire::FrameReader& reader() { return reader_; }

  const std::optional<UserNumber>& user() const { return user_; }
  void setUser(std::optional<UserNumber> user) { user_ = std::move(user); }

  // Queues one write: the bytes go out in one send call (unless the socket takes fewer), not before
  // the monotonic time `due`, and never before the chunks queued earlier.
  void enqueue(std::vector<std::uint8_t> bytes, double due);
  bool hasOutput() const { return !chunks_.empty(); }
  // Due time of the first waiting chunk; only meaningful with output.
  double nextDue() const { return chunks_.front().due; }
  std::size_t queuedBytes() const { return queuedBytes_; }

  // Writes the chunks due at `now`, one send call per chunk, or all due chunks in one call when
  // `coalesce` is set. Stops when the socket would block. False when the socket failed.
  bool flush(double now, bool coalesce);

  // Set when the connection is to be closed at the loop's next turn.
  bool closing = false;
  // Set when the connection is to be closed once its queued output is out.
  bool closeWhenFlushed = false;
  // Set when the socket would block: wait for it to become writable.
  bool wantsWrite = false;

private:
  struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::size_t offset = 0;
    double due = 0;
  };
  // Removes `count` sent bytes from the front of the queue.
  void consume(std::size_t count);

  UniqueFd fd_;
  std::uint64_t id_;
  wire::FrameReader reader_;
  std::optional<UserNumber> user_;
  std::deque<Chunk> chunks_;
  std::size_t queuedBytes_ = 0;
};

}  // namespace zuvo::services
