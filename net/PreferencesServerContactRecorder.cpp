/*
 * Each call reads the platform clock and writes that time under one fixed key of the standard
 * preferences.
 */
#include "net/PreferencesServerContactRecorder.h"

#include "platform/base/Clock.h"
#include "platform/foundation/Preferences.h"

namespace zuvo {

void PreferencesServerContactRecorder::saveServerContactTime() {
  platform::Preferences::standard().setDate(kServerContactTimeKey, platform::Date{platform::currentClock().now()});
}

}  // namespace zuvo
