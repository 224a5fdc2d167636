#pragma once

#include "net/ServerContactRecorder.h"

namespace zuvo {

// Stores the current date under "ServerContactTimePref" of the preferences.
class PreferencesServerContactRecorder final : public ServerContactRecorder {
public:
  void saveServerContactTime() override;
};

}  // namespace zuvo
