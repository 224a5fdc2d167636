/*
 * Turns an alert into one warning in the log, shaped `title: message [button]`; nothing waits for
 * an answer.
 */
#include "contacts/ContactAccessAlert.h"

#include "platform/base/Log.h"

namespace zuvo {

void LoggingContactAccessAlertPresenter::present(const std::string& title, const std::string& message,
                                                 const std::string& button) {
  platform::logWarning("contacts", title + ": " + message + " [" + button + "]");
}

}  // namespace zuvo
