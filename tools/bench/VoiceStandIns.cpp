/*
 * Builds the servers, wires them together through callbacks and raw pointers, and writes client
 * settings that lead to them. A client is given the discovery port; discovery supplies the control
 * port, and control supplies the relay's port and storage slots.
 */
#include "tools/bench/VoiceStandIns.h"

#include <fstream>

namespace zuvo::tools {

namespace {

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::trunc);
  out << text;
}

}  // namespace

VoiceStandIns::VoiceStandIns() {
  relay_ = std::make_unique<services::MediaRelayStandIn>();
  messaging_ = std::make_unique<services::MessagingStandIn>();
  storage_ = std::make_unique<services::StorageStandIn>();
  services::ControlStandInOptions control;
  control.switchboard.sendPush = messaging_->pushSender();
  control.switchboard.mediaHost = "127.0.0.1";
  // Ports are asked for when needed, since construction comes before start(). The captured
  // pointers stay valid because each server lives on the heap.
  control.switchboard.mediaPort = [r = relay_.get()] { return r->port(); };
  control.switchboard.mediaSessions = relay_.get();
  control.switchboard.newStorageUrl = [s = storage_.get()] { return s->newObjectUrl(); };
  control_ = std::make_unique<services::ControlStandIn>(std::move(control));
  services::DiscoveryStandInOptions discovery;
  discovery.controlPort = [c = control_.get()] { return c->port(); };
  discovery_ = std::make_unique<services::DiscoveryStandIn>(std::move(discovery));
}

// Members are destroyed storage first, while control still holds a pointer to it, so everything is
// stopped beforehand.
VoiceStandIns::~VoiceStandIns() { stop(); }

bool VoiceStandIns::start(std::string& error) {
  // Stops at the first failure, leaving its message in error; servers already started run until
  // stop().
  return relay_->start(error) && messaging_->start(error) && storage_->start(error) && control_->start(error) &&
         discovery_->start(error);
}

void VoiceStandIns::stop() {
  discovery_->stop();
  control_->stop();
  storage_->stop();
  messaging_->stop();
  relay_->stop();
}

void VoiceStandIns::writeClientHome(const std::filesystem::path& home, const std::string& number) const {
  // Call after start(), when the discovery port is known. The number enters the JSON unescaped, so
  // it must be plain digits.
  std::filesystem::create_directories(home);
  // The lookup host is a closed port: these clients look nobody up.
  writeText(home / "settings.json", "{\"discoveryHost\": \"127.0.0.1:" + std::to_string(discovery_->port()) +
                                        "\", \"lookupHost\": \"127.0.0.1:9\"}\n");
  writeText(home / "preferences.json", "{\"myCountryCode\": \"us\", \"myPhoneNumber\": \"" + number +
                                           "\", \"myFirstName\": \"Client\", \"myLastName\": \"" + number +
                                           "\", \"phoneNumberVerified\": true, \"vibratepref\": false}\n");
}

}  // namespace zuvo::tools
