/*
 * Builds a User-Agent string from its parts without shared state, and separately keeps one
 * process-wide default string behind a mutex.
 */
#include "platform/net/UserAgent.h"

#include <mutex>

namespace zuvo::platform {

namespace {

std::mutex& agentMutex() {
  static std::mutex m;
  return m;
}

std::string& agentSlot() {
  static std::string agent = "ZuVO";
  return agent;
}

}  // namespace

std::string userAgentVersion(const UserAgentParts& p) {
  if (p.shortVersion.empty()) return p.buildVersion;
  // Short "1.2" with build "1.2.345" gives "1.2 rv:1.2.345"; when both are "1.2" the result is
  // just "1.2".
  if (!p.buildVersion.empty() && p.buildVersion != p.shortVersion) return p.shortVersion + " rv:" + p.buildVersion;
  return p.shortVersion;
}

std::string formatUserAgent(const UserAgentParts& p) {
  const std::string& name = p.displayName.empty() ? p.bundleName : p.displayName;
  return name + " " + userAgentVersion(p) + " (" + p.deviceModel + "; " + p.systemName + " " + p.systemVersion + "; " +
         p.localeIdentifier + ")";
}

std::string defaultUserAgent() {
  std::lock_guard l(agentMutex());
  // The returned copy is made before the lock is released, so a concurrent set cannot change it
  // midway.
  return agentSlot();
}

void setDefaultUserAgent(std::string userAgent) {
  std::lock_guard l(agentMutex());
  agentSlot() = std::move(userAgent);
}

}  // namespace zuvo::platform
