#pragma once
// Where the SMS composer's texts go in this client: the SMS stand-in's outbox (POST /sms on the
// push-and-SMS host of the settings), which records each for a person or a test to read. A text is
// taken once the outbox answers 200; anything else (no answer, another status) is a failure, logged
// without the text.

#include <string>
#include <vector>

#include "platform/ui/SmsOutbox.h"

namespace zuvo {

class HttpSmsOutbox : public platform::ui::SmsOutbox {
public:
  // `host` is host:port of the outbox (plain HTTP).
  explicit HttpSmsOutbox(std::string host);
  void sendText(const std::vector<std::string>& recipients, const std::string& body, Completion done) override;

private:
  std::string host_;
};

}  // namespace zuvo
