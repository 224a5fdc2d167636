#pragma once
// Saves of chats grouped on one writer thread of their own.
//
// A save asked for while the chat is not being written waits in the queue; saves of the same chat
// asked for while it waits join it, and those asked for while it is being written go into the next
// write. Each write takes the chat as it is when the write starts, so it holds everything added
// before any save it serves was asked for. Once the write has ended, every waiting caller learns
// whether it reached the disk. An acknowledgement waits as a plain record in its save, not as a
// callback of its own, so that a flood of messages leaves no trail of small blocks behind. A chat is never written by
// two writes at once, and the caller's thread never waits for the disk. Once the queue has been quiet for a while, the
// chats it wrote are handed to a quiet-time writer (the chat manager folds their journals into their archives).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/Chat.h"

namespace zuvo::platform {
class Thread;
}

namespace zuvo {

class ChatSaveQueue {
public:
  // Writes one chat; true when it is on disk.
  using Writer = std::function<bool(const std::shared_ptr<Chat>&)>;
  // Told, on the writer thread, whether the write that served the save reached the disk.
  using Done = std::function<void(bool onDisk)>;
  // Who to acknowledge a saved message to, once it is on disk.
  struct Ack {
    std::int32_t msgId = 0;
    std::string countryCode;  // the sender's
    std::string phoneNumber;
  };
  // Told, on the writer thread, for each acknowledgement of a write, whether the write reached the disk.
  using Acknowledge = std::function<void(const Chat& chat, const Ack& ack, bool onDisk)>;

  static constexpr double kQuietSeconds = 10.0;

  // `quiet`, when given, is called on the writer thread for each chat written since the last quiet
  // time, once nothing has been asked for during `quietSeconds` (of the platform clock).
  // `acknowledge` is told of the acknowledgements handed to save().
  explicit ChatSaveQueue(Writer writer, Writer quiet = nullptr, double quietSeconds = kQuietSeconds,
                         Acknowledge acknowledge = nullptr);
  // Writes what is queued, then ends the writer thread.
  ~ChatSaveQueue();
  ChatSaveQueue(const ChatSaveQueue&) = delete;
  ChatSaveQueue& operator=(const ChatSaveQueue&) = delete;

  void save(const std::shared_ptr<Chat>& chat, Done done);
  // A save whose caller is told through the queue's `acknowledge`.
  void save(const std::shared_ptr<Chat>& chat, Ack ack);
  // Waits until every save asked for before the call has been written and its callers told.
  void flush();
  // Writes made so far (each may serve many saves).
  std::uint64_t numWrites() const;

private:
  struct Pending {
    std::shared_ptr<Chat> chat;
    std::vector<Done> done;
    std::vector<Ack> acks;
  };

  Pending& pendingFor(const std::shared_ptr<Chat>& chat);  // mutex_ held
  void started();                                          // mutex_ held
  void run();

  void runQuiet(std::unique_lock<std::mutex>& lock);

  const Writer writer_;
  const Writer quiet_;
  const double quietSeconds_;
  const Acknowledge acknowledge_;
  std::map<const Chat*, std::weak_ptr<Chat>> written_;  // since the last quiet time; guarded by mutex_
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<const Chat*> order_;             // chats waiting, oldest first; guarded by mutex_
  std::map<const Chat*, Pending> pending_;    // guarded by mutex_
  std::uint64_t asked_ = 0;                   // saves asked for; guarded by mutex_
  std::uint64_t served_ = 0;                  // saves whose callers were told; guarded by mutex_
  std::uint64_t writes_ = 0;                  // guarded by mutex_
  bool stopping_ = false;                     // guarded by mutex_
  std::shared_ptr<platform::Thread> thread_;  // started on the first save
};

}  // namespace zuvo
