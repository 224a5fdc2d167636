/*
 * Joins two separately localized phrases around the share link; their inner spaces separate it
 * from the words.
 */
#include "app/screens/InvitationText.h"

#include "platform/foundation/Localized.h"
#include "platform/foundation/Settings.h"

namespace zuvo {

std::string invitationText() {
  return platform::localized("Check out ZuVO, the real walkie talkie app. Get it from ") +
         platform::Settings::current()->shareLink() + platform::localized(" and talk for FREE!");
}

}  // namespace zuvo
