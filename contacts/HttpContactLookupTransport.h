#pragma once
// The contacts lookup over HTTPS: POST to the root path of the lookup host (the "lookupHost"
// setting, read at each request), "Content-Type: application/json", the client's 10-second
// time-out and two retries when it times out. The HTTP client checks the certificate against the
// CA file of its options; it calls back on the main run loop.

#include <functional>
#include <memory>
#include <string>

#include "contacts/ContactLookupTransport.h"

namespace zuvo::platform {
class HttpClient;
}

namespace zuvo {

class HttpContactLookupTransport final : public ContactLookupTransport {
public:
  static constexpr int kRetriesOnTimeout = 2;
  static constexpr double kTimeoutSeconds = 10.0;
  // The longest one attempt may take, however its answer trickles in.
  static constexpr double kDeadlineSeconds = 20.0;

  // `client` null: the process-wide client. `host` null: the current settings' lookup host.
  explicit HttpContactLookupTransport(std::shared_ptr<platform::HttpClient> client = nullptr,
                                      std::function<std::string()> host = nullptr);

  void post(std::string body, Completion done) override;

  // "https://<host>/".
  static std::string urlForHost(const std::string& host);

private:
  std::shared_ptr<platform::HttpClient> client_;
  std::function<std::string()> host_;
};

}  // namespace zuvo
