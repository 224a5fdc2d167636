#include "contacts/DateTimeUtilities.h"

#include "platform/base/DateFormat.h"
#include "platform/base/Text.h"

namespace zuvo {

std::string DateTimeUtilities::dateToLocalTimeString(platform::Date date) {
  using platform::DateFormatter;
  static DateFormatter formatter(DateFormatter::Style::Medium, DateFormatter::Style::Short);
  // Follow a change of the time zone while the process runs.
  formatter.setTimeZone(platform::currentTimeZoneIdentifier());
  return formatter.format(date);
}

}  // namespace zuvo
