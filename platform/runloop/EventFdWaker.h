#pragma once
// Wakes a run loop blocked in epoll_wait: an eventfd that any thread may signal. Shared so that
// clock listeners that outlive a run can still signal it safely.

namespace zuvo::platform {

class EventFdWaker {
public:
  EventFdWaker();
  ~EventFdWaker();
  EventFdWaker(const EventFdWaker&) = delete;
  EventFdWaker& operator=(const EventFdWaker&) = delete;

  int fd() const { return fd_; }
  // Any thread; signals stay pending until drain().
  void wake();
  void drain();

private:
  int fd_;
};

}  // namespace zuvo::platform
