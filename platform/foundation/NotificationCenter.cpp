/*
 * Delivers posted notifications synchronously to registered callbacks. A post copies the matching
 * entries under the mutex, then calls them one by one with the mutex released. Each call is
 * bracketed by adding and removing the thread's id in the entry's callers, and removal waits on
 * those lists through callsEnded_. Entries are shared pointers, so one that is erased during a
 * post stays alive until that post has finished with it.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "platform/base/Log.h"

namespace zuvo::platform {

struct NotificationCenter::Entry {
  std::uint64_t id = 0;
  const void* owner = nullptr;
  std::string name;
  const void* object = nullptr;
  Callback callback;
  // Both guarded by the centre's mutex.
  bool removed = false;
  // A thread appears once per call, so an observer that posts its own notification again is listed
  // twice.
  std::vector<std::thread::id> callers;  // threads inside `callback` right now
};

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: threads may still post while the process exits.
  static NotificationCenter* center = new NotificationCenter;
  return *center;
}

ObserverToken NotificationCenter::addObserver(const void* observer, std::string_view name, const void* object,
                                              Callback callback) {
  if (!callback) return {};
  auto entry = std::make_shared<Entry>();
  entry->owner = observer;
  entry->name = std::string(name);
  entry->object = object;
  entry->callback = std::move(callback);
  std::lock_guard lock(mutex_);
  // Ids start at 1 and are handed out under the lock, which leaves 0 free for the empty token that
  // a null callback gets.
  entry->id = nextId_++;
  entries_.push_back(entry);
  return ObserverToken{entry->id};
}

// Marks and unlinks the matching entries in one locked step, then waits for their running calls.
// The mark stops posts that have already copied the entry but not yet called it.
template <class Pred>
void NotificationCenter::removeWhere(Pred pred) {
  std::vector<Callback> released;  // destroyed after the lock is dropped: captures may post or remove
  {
    std::unique_lock lock(mutex_);
    std::vector<std::shared_ptr<Entry>> removed;
    auto keep = std::remove_if(entries_.begin(), entries_.end(), [&](const std::shared_ptr<Entry>& e) {
      if (!pred(*e)) return false;
      e->removed = true;
      removed.push_back(e);
      return true;
    });
    entries_.erase(keep, entries_.end());
    if (removed.empty()) return;

    // Calls under way on other threads finish first; our own (a callback removing itself or a
    // sibling) are further up this thread's stack and cannot be waited for.
    const auto self = std::this_thread::get_id();
    // The wait releases the mutex, so the other threads can get in to take their ids off. With
    // callers {self, self} it returns at once; with {self, other} it sleeps until the other call
    // ends.
    callsEnded_.wait(lock, [&] {
      for (auto& e : removed) {
        for (auto id : e->callers) {
          if (id != self) return false;
        }
      }
      return true;
    });
    for (auto& e : removed) {
      // Callers left at this point are this thread's own, so the callback is still executing and
      // must not be moved from. It is then destroyed with the entry, when the last post holding it
      // lets go.
      if (e->callers.empty()) released.push_back(std::move(e->callback));
    }
  }
}

void NotificationCenter::removeObserver(ObserverToken token) {
  if (!token) return;
  removeWhere([&](const Entry& e) { return e.id == token.id; });
}

void NotificationCenter::removeObserver(const void* observer) {
  if (!observer) return;
  removeWhere([&](const Entry& e) { return e.owner == observer; });
}

// A non-null object matches only registrations made with that same sender; one made for any sender
// (nullptr) stays.
void NotificationCenter::removeObserver(const void* observer, std::string_view name, const void* object) {
  if (!observer) return;
  removeWhere([&](const Entry& e) {
    return e.owner == observer && e.name == name && (object == nullptr || e.object == object);
  });
}

void NotificationCenter::post(std::string_view name, const void* object, ValueDict userInfo) {
  post(Notification{std::string(name), object, std::move(userInfo)});
}

// The targets are fixed at the start, so an observer added by a callback first hears the next
// post. A post without a sender reaches only observers registered with a null object.
void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<Entry>> targets;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
      if (e->name == notification.name && (e->object == nullptr || e->object == notification.object)) {
        targets.push_back(e);
      }
    }
  }
  const auto self = std::this_thread::get_id();
  for (auto& e : targets) {
    {
      std::lock_guard lock(mutex_);
      // The check and the entry into callers share one lock. A concurrent removal therefore either
      // is seen here or sees this call and waits for it.
      if (e->removed) continue;
      e->callers.push_back(self);
    }
    try {
      e->callback(notification);
    } catch (...) {
      // An observer's failure stays with the observer; the poster and later observers go on.
      logError("NotificationCenter", "an observer of " + notification.name + " threw; ignored");
    }
    {
      std::lock_guard lock(mutex_);
      // Erases a single occurrence, because an outer call of the same callback on this thread may
      // still be running.
      auto it = std::find(e->callers.begin(), e->callers.end(), self);
      if (it != e->callers.end()) e->callers.erase(it);
    }
    callsEnded_.notify_all();
  }
}

// Uses the same match as post(), and the two must change together or posters would skip
// notifications that have an observer.
bool NotificationCenter::hasObservers(std::string_view name, const void* object) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const std::shared_ptr<Entry>& e) {
    return e->name == name && (e->object == nullptr || e->object == object);
  });
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace zuvo::platform
