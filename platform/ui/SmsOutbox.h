#pragma once
// Where the SMS composer hands a text the user sent. The SMS stand-in installs its own; the default
// records what was sent.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zuvo::platform::ui {

class SmsOutbox {
public:
  virtual ~SmsOutbox() = default;
  // Hands a text on; `done` hears, on the caller's run loop, whether the outbox took it (true) or
  // not (false). It is called exactly once, possibly before sendText returns.
  using Completion = std::function<void(bool taken)>;
  virtual void sendText(const std::vector<std::string>& recipients, const std::string& body, Completion done) = 0;

  static std::shared_ptr<SmsOutbox> current();
  static void setCurrent(std::shared_ptr<SmsOutbox> outbox);
};

class RecordingSmsOutbox : public SmsOutbox {
public:
  struct Text {
    std::vector<std::string> recipients;
    std::string body;
  };
  void sendText(const std::vector<std::string>& recipients, const std::string& body, Completion done) override {
    sent_.push_back({recipients, body});
    if (holdAnswers_) {
      held_.push_back(std::move(done));
    } else if (done) {
      done(accept_);
    }
  }
  const std::vector<Text>& sent() const { return sent_; }
  // Makes later sends fail (for failure paths).
  void setAccept(bool accept) { accept_ = accept; }
  // Keeps later answers back until answerHeld, as an outbox on the network takes its time.
  void setHoldAnswers(bool hold) { holdAnswers_ = hold; }
  size_t heldAnswers() const { return held_.size(); }
  void answerHeld(bool taken) {
    auto held = std::move(held_);
    held_.clear();
    for (auto& done : held) {
      if (done) done(taken);
    }
  }

private:
  std::vector<Text> sent_;
  std::vector<Completion> held_;
  bool accept_ = true;
  bool holdAnswers_ = false;
};

}  // namespace zuvo::platform::ui
