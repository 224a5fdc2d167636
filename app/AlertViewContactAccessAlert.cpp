/*
 * Logs that contacts access is off, then builds an alert with the given title, message and single
 * button, without a delegate, and shows it.
 */
#include "app/AlertViewContactAccessAlert.h"

#include "platform/base/Log.h"
#include "platform/ui/AlertView.h"

namespace zuvo {

void AlertViewContactAccessAlertPresenter::present(const std::string& title, const std::string& message,
                                                   const std::string& button) {
  platform::logInfo("contacts", "contacts access is off: asking the user to turn it on");
  platform::ui::AlertView::create(title, message, {}, button)->show();
}

}  // namespace zuvo
