#pragma once
// A file-descriptor source attached to a RunLoopImpl. Its events and callback are guarded by the
// loop's mutex; the attached flag is an atomic so any thread may read it.

#include <atomic>
#include <functional>
#include <memory>

#include "platform/runloop/RunLoop.h"

namespace zuvo::platform {

class RunLoopImpl;

class RunLoopFdSource final : public FdSource {
public:
  RunLoopFdSource(std::weak_ptr<RunLoopImpl> loop, int fd, RunLoopMode mode);

  void setEvents(unsigned events) override;
  void remove() override;
  bool isAttached() const override { return attached_.load(std::memory_order_acquire); }

private:
  friend class RunLoopImpl;

  const std::weak_ptr<RunLoopImpl> loop_;
  const int fd_;
  const RunLoopMode mode_;
  std::atomic<bool> attached_{false};

  // Guarded by the loop's mutex.
  unsigned events_ = kFdNone;
  std::shared_ptr<std::function<void(unsigned)>> fn_;
};

}  // namespace zuvo::platform
