#pragma once
// Carries one request of the contacts lookup service and brings back its outcome. The HTTPS form
// is HttpContactLookupTransport; tests put a fake in its place to answer requests in any order.

#include <functional>
#include <string>

namespace zuvo {

struct ContactLookupReply {
  bool failed = false;  // no answer at all (connect, certificate, time-out after the retries, ...)
  int status = 0;
  std::string body;
};

class ContactLookupTransport {
public:
  using Completion = std::function<void(const ContactLookupReply& reply)>;

  virtual ~ContactLookupTransport() = default;
  // Sends the JSON body without waiting; `done` runs exactly once, on the main run loop. Any thread.
  virtual void post(std::string body, Completion done) = 0;
};

}  // namespace zuvo
