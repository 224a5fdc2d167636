#pragma once
// The contacts-access alert as a real alert of the toolkit: a title, the message and one button,
// without a delegate. Each request shows one; the alert queue shows them in turn. Main thread.

#include "contacts/ContactAccessAlert.h"

namespace zuvo {

class AlertViewContactAccessAlertPresenter final : public ContactAccessAlertPresenter {
public:
  void present(const std::string& title, const std::string& message, const std::string& button) override;
};

}  // namespace zuvo
