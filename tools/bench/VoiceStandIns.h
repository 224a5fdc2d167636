#pragma once
// The servers of a push-to-talk call and of chat media, in this process on loopback ephemeral ports:
// the media relay, the storage stand-in (photos, videos and voice notes go up and come down there),
// the control stand-in (which tells the relay of its sessions and hands out storage slots) and the
// discovery stand-in naming the control one. Client homes made by writeClientHome() find them through their settings.

#include <filesystem>
#include <memory>
#include <string>

#include "services/ControlStandIn.h"
#include "services/DiscoveryStandIn.h"
#include "services/MediaRelayStandIn.h"
#include "services/MessagingStandIn.h"
#include "services/StorageStandIn.h"

namespace zuvo::tools {

class VoiceStandIns {
public:
  VoiceStandIns();
  ~VoiceStandIns();
  VoiceStandIns(const VoiceStandIns&) = delete;
  VoiceStandIns& operator=(const VoiceStandIns&) = delete;

  bool start(std::string& error);
  void stop();

  // A client home for a verified user "us" + `number`: settings.json pointing at the discovery
  // stand-in, preferences.json with the identity.
  void writeClientHome(const std::filesystem::path& home, const std::string& number) const;

  services::MediaRelayStandIn& relay() { return *relay_; }
  services::ControlStandIn& control() { return *control_; }
  services::DiscoveryStandIn& discovery() { return *discovery_; }
  // Push and SMS: calls and chats for a user who is not connected are pushed to its device here
  // (a client uses it when its settings name it as "pushHost").
  services::MessagingStandIn& messaging() { return *messaging_; }
  // The slots the control stand-in hands out for chat media.
  services::StorageStandIn& storage() { return *storage_; }

private:
  std::unique_ptr<services::MediaRelayStandIn> relay_;
  std::unique_ptr<services::ControlStandIn> control_;
  std::unique_ptr<services::DiscoveryStandIn> discovery_;
  std::unique_ptr<services::MessagingStandIn> messaging_;
  std::unique_ptr<services::StorageStandIn> storage_;
};

}  // namespace zuvo::tools
