#pragma once
// The invitation sent by SMS: a fixed text around the share link (a setting).

#include <string>

namespace zuvo {

std::string invitationText();

}  // namespace zuvo
