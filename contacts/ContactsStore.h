#pragma once
// Where the contacts code gets its object-store contexts. The application's object store installs
// itself behind this interface at start-up (the store lives above contacts); tests use a
// coordinator of their own (CoordinatorContactsStore).

#include <memory>

#include "platform/runloop/RunLoop.h"
#include "platform/store/ObjectContext.h"

namespace zuvo {

class ContactsStore {
public:
  virtual ~ContactsStore() = default;
  // A new context for the calling thread on the shared coordinator; nullptr without a store.
  virtual std::shared_ptr<platform::ObjectContext> newBackgroundContext() = 0;
  // The main-thread context (main thread only); nullptr without a store.
  virtual std::shared_ptr<platform::ObjectContext> mainContext() = 0;

  // The main context on the main thread, a new context elsewhere (the name lookups' choice).
  std::shared_ptr<platform::ObjectContext> contextForCallingThread() {
    return platform::RunLoop::isMainThread() ? mainContext() : newBackgroundContext();
  }
};

}  // namespace zuvo
