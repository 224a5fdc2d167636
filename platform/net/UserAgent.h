#pragma once
// The default User-Agent of the HTTP client: the application's name and version, the device and
// system, and the locale, as "name version (model; system version; locale)".

#include <string>

namespace zuvo::platform {

struct UserAgentParts {
  std::string displayName;  // shown name; the bundle name stands in when empty
  std::string bundleName;
  std::string shortVersion;  // "1.2"
  std::string buildVersion;  // "1.2.345"
  std::string deviceModel;
  std::string systemName;
  std::string systemVersion;
  std::string localeIdentifier;  // "en_US"
};

// The version part: the short version, then " rv:" and the build version when both exist and
// differ; the build version alone without a short version.
std::string userAgentVersion(const UserAgentParts& parts);
std::string formatUserAgent(const UserAgentParts& parts);

// The process-wide default ("ZuVO" until the application sets its own at start-up).
std::string defaultUserAgent();
void setDefaultUserAgent(std::string userAgent);

}  // namespace zuvo::platform
