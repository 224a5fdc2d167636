#pragma once
// The text of the in-application alert of a push: the localized format named by the payload's
// "loc-key", filled with its "loc-args". Only "%@" (the next argument) and "%N$@" (argument N,
// counted from 1) take arguments; an argument that is not there gives nothing; every other
// conversion ("%s", "%n", "%d", "%%", a lone "%") is printed as it stands. Texts are used as they
// are, integers and other numbers in decimal, anything else gives nothing.

#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace zuvo {

std::string formatPushAlert(std::string_view format, const platform::ValueArray& args);

}  // namespace zuvo
