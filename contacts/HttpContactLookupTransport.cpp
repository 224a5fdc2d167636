#include "contacts/HttpContactLookupTransport.h"

#include "platform/foundation/Settings.h"
#include "platform/net/HttpClient.h"

namespace zuvo {

HttpContactLookupTransport::HttpContactLookupTransport(std::shared_ptr<platform::HttpClient> client,
                                                       std::function<std::string()> host)
    : client_(std::move(client)), host_(std::move(host)) {}

std::string HttpContactLookupTransport::urlForHost(const std::string& host) { return "https://" + host + "/"; }

void HttpContactLookupTransport::post(std::string body, Completion done) {
  platform::HttpRequest request;
  request.method = platform::HttpMethod::Post;
  request.url = urlForHost(host_ ? host_() : platform::Settings::current()->lookupHost());
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  request.timeoutSeconds = kTimeoutSeconds;
  request.totalTimeoutSeconds = kDeadlineSeconds;
  // The hashes go to the lookup host and nowhere else.
  request.followRedirects = false;
  request.retriesOnTimeout = kRetriesOnTimeout;
  auto client = client_ ? client_ : platform::HttpClient::sharedPtr();
  auto shared = std::make_shared<Completion>(std::move(done));
  client->start(
      std::move(request),
      [shared](const platform::HttpResponse& r) {
        (*shared)(ContactLookupReply{false, r.status, r.body});
      },
      [shared](const platform::HttpResponse&) {
        (*shared)(ContactLookupReply{true, 0, {}});
      });
}

}  // namespace zuvo
