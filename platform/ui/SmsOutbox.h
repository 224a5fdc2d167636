#pragma once
// Where the SMS composer hands a text the user sent. The SMS stand-in installs its own; the default
// records what was sent.

#include <memory>
#include <string>
#include <vector>

namespace zuvo::platform::ui {

class SmsOutbox {
public:
  virtual ~SmsOutbox() = default;
  // True when the text was accepted for sending.
  virtual bool sendText(const std::vector<std::string>& recipients, const std::string& body) = 0;

  static std::shared_ptr<SmsOutbox> current();
  static void setCurrent(std::shared_ptr<SmsOutbox> outbox);
};

class RecordingSmsOutbox : public SmsOutbox {
public:
  struct Text {
    std::vector<std::string> recipients;
    std::string body;
  };
  bool sendText(const std::vector<std::string>& recipients, const std::string& body) override {
    sent_.push_back({recipients, body});
    return accept_;
  }
  const std::vector<Text>& sent() const { return sent_; }
  // Makes later sends fail (for failure paths).
  void setAccept(bool accept) { accept_ = accept; }

private:
  std::vector<Text> sent_;
  bool accept_ = true;
};

}  // namespace zuvo::platform::ui
