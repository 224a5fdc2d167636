/*
 * Posts a text as JSON to the outbox through the shared HTTP client; a true result means only that
 * the request was started.
 */
#include "app/HttpSmsOutbox.h"

#include <nlohmann/json.hpp>

#include "platform/base/Log.h"
#include "platform/net/HttpClient.h"

namespace zuvo {

HttpSmsOutbox::HttpSmsOutbox(std::string host) : host_(std::move(host)) {}

bool HttpSmsOutbox::sendText(const std::vector<std::string>& recipients, const std::string& body) {
  if (recipients.empty()) return false;
  std::string json;
  // dump() throws on a string that is not valid UTF-8, so such a text is refused before a request
  // is made.
  try {
    json = nlohmann::json{{"to", recipients}, {"body", body}}.dump();
  } catch (const nlohmann::json::exception&) {
    platform::logWarning("sms", "a text that is not UTF-8 cannot be sent");
    return false;
  }
  platform::HttpRequest request;
  request.method = platform::HttpMethod::Post;
  request.url = "http://" + host_ + "/sms";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(json);
  // Both callbacks only log, so the caller hears nothing of the delivery, and they capture
  // nothing, so this object may go before they run.
  platform::HttpClient::shared().start(
      std::move(request),
      [](const platform::HttpResponse& r) {
        if (r.status != 200) platform::logWarning("sms", "the SMS outbox answered " + std::to_string(r.status));
      },
      [](const platform::HttpResponse& r) {
        platform::logWarning("sms", std::string("the SMS outbox cannot be reached: ") + platform::httpErrorName(r.error));
      });
  return true;
}

}  // namespace zuvo
