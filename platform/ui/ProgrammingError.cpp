#include "platform/ui/ProgrammingError.h"

#include "platform/base/Log.h"

namespace zuvo::platform::ui {
namespace {
ProgrammingErrorCapture* gCapture = nullptr;  // main thread only, like the rest of the toolkit
}

void reportProgrammingError(const std::string& what) {
  if (gCapture) {
    gCapture->errors_.push_back(what);
    return;
  }
  logError("ui", "programming error: " + what);
}

ProgrammingErrorCapture::ProgrammingErrorCapture() : previous_(gCapture) { gCapture = this; }
ProgrammingErrorCapture::~ProgrammingErrorCapture() { gCapture = previous_; }

}  // namespace zuvo::platform::ui
