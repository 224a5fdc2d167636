/*
 * Records the current writer and its thread under mutex_, while other threads wait on freed_ until
 * release() clears the owner.
 */
#include "platform/store/StoreWriterLock.h"

namespace zuvo::platform {

bool StoreWriterLock::acquire(const void* context, StoreError* error) {
  std::unique_lock lock(mutex_);
  // Repeated calls by the owner are not counted, so a single release() gives the lock up.
  if (owner_ == context) return true;
  if (owner_ && ownerThread_ == std::this_thread::get_id()) {
    setStoreError(error, StoreError::Code::Busy, "another context of this thread holds unsaved changes");
    return false;
  }
  freed_.wait(lock, [this] { return owner_ == nullptr; });
  owner_ = context;
  ownerThread_ = std::this_thread::get_id();
  return true;
}

void StoreWriterLock::release(const void* context) {
  {
    std::lock_guard lock(mutex_);
    if (owner_ != context) return;
    owner_ = nullptr;
    ownerThread_ = {};
  }
  freed_.notify_all();
}

}  // namespace zuvo::platform
