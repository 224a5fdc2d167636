/*
 * Passes each request straight to the platform's UUID generator.
 */
#include "contacts/StringWithUUID.h"

#include "platform/base/Uuid.h"

namespace zuvo {

std::string stringWithUUID() { return platform::newUuidString(); }

}  // namespace zuvo
