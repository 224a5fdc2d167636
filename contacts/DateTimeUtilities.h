#pragma once
// The one date formatter of the lists: medium date and short time of the current locale.

#include <string>

#include "platform/base/Value.h"

namespace zuvo {

class DateTimeUtilities {
public:
  // The date in the current locale's medium date style and short time style, in the local time
  // zone as it is now. The formatter is made on the first call and kept for the process (in the
  // locale current then); main thread only.
  static std::string dateToLocalTimeString(platform::Date date);
};

}  // namespace zuvo
