#pragma once
// The process-wide notification centre. Observers register for a name (and optionally one sender
// object) and are called in registration order, on the posting thread, with the notification's user
// info. Posting never holds the centre's lock while an observer runs, so an observer may post, add or
// remove observers from inside its callback.
//
// Removal guarantees: an observer removed during a post (by itself, by another observer or by another
// thread) is not called afterwards; and once a removal returns, the removed callbacks are not running
// on any other thread (removal waits for calls already under way there), so an object can remove its
// observations in its destructor. The removing thread must therefore not hold a lock that one of its
// own callbacks takes on another thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Value.h"
#include "platform/foundation/Notification.h"

namespace zuvo::platform {

// Identifies one registration; a default token names none.
struct ObserverToken {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const ObserverToken&) const = default;
};

class NotificationCenter {
public:
  using Callback = std::function<void(const Notification&)>;

  NotificationCenter() = default;
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  static NotificationCenter& defaultCenter();

  // Registers `callback` for notifications named `name`. With a non-null `object` only posts from
  // that sender reach it; with nullptr, posts from any sender do. `observer` is an opaque owner used
  // by removeObserver(observer); it may be nullptr (then only the token removes the registration).
  ObserverToken addObserver(const void* observer, std::string_view name, const void* object, Callback callback);

  void removeObserver(ObserverToken token);
  // Removes every registration made with this owner (nullptr removes nothing).
  void removeObserver(const void* observer);
  // Removes this owner's registrations for `name`; a non-null `object` limits it to that sender's.
  void removeObserver(const void* observer, std::string_view name, const void* object = nullptr);

  void post(std::string_view name, const void* object = nullptr, ValueDict userInfo = {});
  void post(const Notification& notification);

  // Whether a post of `name` from `object` would reach any observer now. Lets a poster skip
  // building a costly user info nobody would read; an observer added after the check misses that
  // post just as it would had it been added right after the post.
  bool hasObservers(std::string_view name, const void* object = nullptr) const;

  // Number of live registrations (for tests and leak checks).
  size_t observerCount() const;

private:
  struct Entry;
  template <class Pred>
  void removeWhere(Pred pred);

  mutable std::mutex mutex_;
  std::condition_variable callsEnded_;
  std::vector<std::shared_ptr<Entry>> entries_;  // registration order
  std::uint64_t nextId_ = 1;
};

}  // namespace zuvo::platform
