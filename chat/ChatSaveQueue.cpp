/*
 * Saves chats on a background thread, folding requests for a chat that is still waiting into one
 * write. Callers add callbacks or acknowledgements to the chat's pending entry and wake the
 * thread, which takes chats in order of first request, writes each one and then reports the
 * result. The mutex guards the queue and its counters but is released around writes and callbacks.
 * After a pause without requests, an optional second writer runs over the chats written since its
 * last pass.
 */
#include "chat/ChatSaveQueue.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/runloop/Thread.h"

namespace zuvo {

ChatSaveQueue::ChatSaveQueue(Writer writer, Writer quiet, double quietSeconds, Acknowledge acknowledge)
    : writer_(std::move(writer)),
      quiet_(std::move(quiet)),
      quietSeconds_(quietSeconds),
      acknowledge_(std::move(acknowledge)) {}

// Chats still queued are written before the join returns; a quiet pass still due is dropped.
ChatSaveQueue::~ChatSaveQueue() {
  std::shared_ptr<platform::Thread> thread;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    thread = thread_;
  }
  wake_.notify_all();
  if (thread) thread->join();
}

// Needs the mutex held. A chat already waiting keeps its place, and its entry's shared pointer
// keeps the raw key valid.
ChatSaveQueue::Pending& ChatSaveQueue::pendingFor(const std::shared_ptr<Chat>& chat) {
  auto [it, added] = pending_.try_emplace(chat.get());
  if (added) {
    it->second.chat = chat;
    order_.push_back(chat.get());
  }
  return it->second;
}

void ChatSaveQueue::started() {
  ++asked_;
  if (!thread_) thread_ = platform::Thread::start("chat-saves", [this] { run(); });
}

void ChatSaveQueue::save(const std::shared_ptr<Chat>& chat, Done done) {
  if (!chat) return;
  {
    std::lock_guard lock(mutex_);
    pendingFor(chat).done.push_back(std::move(done));
    started();
  }
  wake_.notify_one();
}

void ChatSaveQueue::save(const std::shared_ptr<Chat>& chat, Ack ack) {
  if (!chat) return;
  {
    std::lock_guard lock(mutex_);
    pendingFor(chat).acks.push_back(std::move(ack));
    started();
  }
  wake_.notify_one();
}

// Waits for the callbacks too, since served_ grows after they return; calling this from one would
// block forever. Quiet writes are not waited for.
void ChatSaveQueue::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = asked_;
  idle_.wait(lock, [&] { return served_ >= target; });
}

std::uint64_t ChatSaveQueue::numWrites() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void ChatSaveQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (quiet_ && !written_.empty() && order_.empty() && !stopping_) {
      const auto busy = [&] { return stopping_ || !order_.empty(); };
      const auto clock = platform::currentClockPtr();  // kept alive across the wait
      // Each new request ends the wait, so the pause is counted afresh after the next write.
      if (!clock->waitUntil(lock, wake_, clock->monotonic() + quietSeconds_, busy)) runQuiet(lock);
      continue;
    }
    wake_.wait(lock, [&] { return stopping_ || !order_.empty(); });
    if (order_.empty()) return;  // stopping with nothing left to write
    const Chat* key = order_.front();
    order_.pop_front();
    Pending job = std::move(pending_.at(key));
    pending_.erase(key);
    if (quiet_) written_[key] = job.chat;
    ++writes_;
    lock.unlock();
    // Saves of this chat asked for from here on find no entry and make the next write.
    bool onDisk = false;
    try {
      onDisk = writer_(job.chat);
    } catch (const std::exception& e) {
      platform::logError("ChatSaveQueue", std::string("saving chat ") + job.chat->Id() + " failed: " + e.what());
    }
    for (auto& done : job.done) {
      try {
        if (done) done(onDisk);
      } catch (const std::exception& e) {
        platform::logError("ChatSaveQueue", std::string("after saving chat ") + job.chat->Id() + ": " + e.what());
      }
    }
    for (const auto& ack : job.acks) {
      try {
        if (acknowledge_) acknowledge_(*job.chat, ack, onDisk);
      } catch (const std::exception& e) {
        platform::logError("ChatSaveQueue", std::string("after saving chat ") + job.chat->Id() + ": " + e.what());
      }
    }
    // Counts requests, not writes: two saves folded together raise writes_ by 1 but served_ by 2,
    // matching asked_.
    const auto count = job.done.size() + job.acks.size();
    // Releases the chat and callbacks while unlocked, so their destructors don't run under the
    // mutex.
    job = Pending{};
    lock.lock();
    served_ += count;
    idle_.notify_all();
  }
}

// Entered and left with the lock held. Weak pointers let chats released meanwhile be skipped.
void ChatSaveQueue::runQuiet(std::unique_lock<std::mutex>& lock) {
  auto chats = std::move(written_);
  written_.clear();
  lock.unlock();
  for (const auto& [key, weak] : chats) {
    const auto chat = weak.lock();
    if (!chat) continue;
    try {
      quiet_(chat);
    } catch (const std::exception& e) {
      platform::logError("ChatSaveQueue", std::string("quiet write of chat ") + chat->Id() + " failed: " + e.what());
    }
  }
  lock.lock();
}

}  // namespace zuvo
