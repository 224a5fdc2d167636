#pragma once
// Shows the alert that tells the user to turn on address-book access. The application installs a
// presenter that shows a real alert; without one the alert becomes a log line. Main thread only.

#include <memory>
#include <string>

namespace zuvo {

class ContactAccessAlertPresenter {
public:
  virtual ~ContactAccessAlertPresenter() = default;
  // An alert with a title, a message and one button, without a delegate.
  virtual void present(const std::string& title, const std::string& message, const std::string& button) = 0;
};

// Writes the alert's message to the log.
class LoggingContactAccessAlertPresenter final : public ContactAccessAlertPresenter {
public:
  void present(const std::string& title, const std::string& message, const std::string& button) override;
};

}  // namespace zuvo
