#pragma once
// Writers of one store take turns: a context holds this lock from its first change until it saves
// or resets, so SQLite never has to refuse a writer of this process (internal to the store).

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/store/StoreError.h"

namespace zuvo::platform {

class StoreWriterLock {
public:
  // Waits until no other context holds the lock. Refuses (Busy) when another context of the calling
  // thread holds it, which would otherwise wait for ever.
  bool acquire(const void* context, StoreError* error);
  void release(const void* context);

private:
  std::mutex mutex_;
  std::condition_variable freed_;
  const void* owner_ = nullptr;
  std::thread::id ownerThread_;
};

}  // namespace zuvo::platform
