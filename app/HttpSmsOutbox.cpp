/*
 * Turns one text into a JSON POST and reports the outcome as a single yes or no through the
 * completion. Input that cannot be sent is refused before a request is made; a started request is
 * answered by one of its two handlers.
 */
#include "app/HttpSmsOutbox.h"

#include <nlohmann/json.hpp>

#include "platform/base/Log.h"
#include "platform/net/HttpClient.h"

namespace zuvo {

HttpSmsOutbox::HttpSmsOutbox(std::string host) : host_(std::move(host)) {}

void HttpSmsOutbox::sendText(const std::vector<std::string>& recipients, const std::string& body, Completion done) {
  // Both handlers hold a copy of this wrapper, so the completion outlives sendText. An empty
  // completion is tolerated.
  auto answer = [done = std::move(done)](bool taken) {
    if (done) done(taken);
  };
  if (recipients.empty()) return answer(false);
  std::string json;
  // dump() throws on strings that are not valid UTF-8; catching that here turns it into a failed
  // send.
  try {
    json = nlohmann::json{{"to", recipients}, {"body", body}}.dump();
  } catch (const nlohmann::json::exception&) {
    platform::logWarning("sms", "a text that is not UTF-8 cannot be sent");
    return answer(false);
  }
  platform::HttpRequest request;
  request.method = platform::HttpMethod::Post;
  request.url = "http://" + host_ + "/sms";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(json);
  platform::HttpClient::shared().start(
      std::move(request),
      [answer](const platform::HttpResponse& r) {
        if (r.status != 200) platform::logWarning("sms", "the SMS outbox answered " + std::to_string(r.status));
        // Only 200 counts as taken: a 204, for instance, is logged and reported as false.
        answer(r.status == 200);
      },
      [answer](const platform::HttpResponse& r) {
        platform::logWarning("sms",
                             std::string("the SMS outbox cannot be reached: ") + platform::httpErrorName(r.error));
        answer(false);
      });
}

}  // namespace zuvo
