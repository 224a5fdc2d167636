/*
 * Queues outgoing byte chunks and sends each once its due time has come. enqueue() adds at the
 * back; flush() gathers due chunks into one sendmsg() call and lets consume() drop what was sent.
 */
#include "services/ControlConnection.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

namespace zuvo::services {

ControlConnection::ControlConnection(UniqueFd fd, std::uint64_t id) : fd_(std::move(fd)), id_(id) {}

void ControlConnection::enqueue(std::vector<std::uint8_t> bytes, double due) {
  if (bytes.empty()) return;
  // A chunk never falls due before the one ahead of it: after one due at 5.0, a request for 3.0
  // becomes 5.0.
  if (!chunks_.empty()) due = std::max(due, chunks_.back().due);
  queuedBytes_ += bytes.size();
  chunks_.push_back(Chunk{std::move(bytes), 0, due});
}

void ControlConnection::consume(std::size_t count) {
  queuedBytes_ -= count;
  // With 5 and 4 bytes queued, a count of 7 removes the first chunk and moves the second's offset
  // to 2.
  while (count > 0) {
    Chunk& c = chunks_.front();
    const std::size_t left = c.bytes.size() - c.offset;
    if (count < left) {
      c.offset += count;
      return;
    }
    count -= left;
    chunks_.pop_front();
  }
}

bool ControlConnection::flush(double now, bool coalesce) {
  wantsWrite = false;
  while (!chunks_.empty() && chunks_.front().due <= now) {
    constexpr std::size_t kMaxIov = 64;
    iovec iov[kMaxIov];
    std::size_t n = 0;
    for (auto it = chunks_.begin(); it != chunks_.end() && it->due <= now && n < kMaxIov; ++it) {
      iov[n].iov_base = it->bytes.data() + it->offset;
      iov[n].iov_len = it->bytes.size() - it->offset;
      ++n;
      if (!coalesce) break;
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = n;
    const ssize_t sent = ::sendmsg(fd_.get(), &msg, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The socket is full: the rest stays queued, and true means the connection still works.
        wantsWrite = true;
        return true;
      }
      return false;
    }
    consume(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace zuvo::services
