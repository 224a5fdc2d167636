// zuvo-services: every server stand-in on loopback, until SIGINT or SIGTERM.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Log.h"
#include "platform/base/TerminationSignal.h"
#include "services/ClientSettingsWriter.h"
#include "services/ControlStandIn.h"
#include "services/DiscoveryStandIn.h"
#include "services/LookupStandIn.h"
#include "services/MediaRelayStandIn.h"
#include "services/MessagingStandIn.h"
#include "services/ServiceHost.h"
#include "services/ServicesOptions.h"
#include "services/SocketSetup.h"
#include "services/StorageStandIn.h"
#include "services/VerificationStandIn.h"
#include "services/WebPagesStandIn.h"

using namespace zuvo;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = services::parseServicesOptions(args);
  if (!parsed.options) {
    std::fprintf(stderr, "zuvo-services: %s\n%s", parsed.error.c_str(), services::servicesUsage().c_str());
    return 2;
  }
  const auto& options = *parsed.options;
  if (options.showHelp) {
    std::fputs(services::servicesUsage().c_str(), stdout);
    return 0;
  }
  std::error_code ec;
  std::filesystem::create_directories(options.home, ec);
  if (ec) {
    std::fprintf(stderr, "zuvo-services: cannot make %s: %s\n", options.home.c_str(), ec.message().c_str());
    return 1;
  }

  platform::blockTerminationSignals();
  const std::string publicAddress = services::clientFacingAddress(options.bindAddress);

  // Started in this order and stopped in reverse: each one only refers to those before it.
  auto storage = std::make_unique<services::StorageStandIn>(services::StorageStandInOptions{
      options.bindAddress, options.storagePort, std::filesystem::path(options.home) / "storage"});
  auto media = std::make_unique<services::MediaRelayStandIn>(
      services::MediaRelayOptions{options.bindAddress, options.mediaPort});
  // Push and SMS: every text the stand-ins send is recorded there (GET /sms?to=NUMBER).
  auto messaging = std::make_unique<services::MessagingStandIn>(
      services::MessagingStandInOptions{options.bindAddress, options.pushPort});
  services::MessagingStandIn* messagingPtr = messaging.get();
  services::ControlStandInOptions controlOptions;
  controlOptions.bindAddress = options.bindAddress;
  controlOptions.port = options.controlPort;
  controlOptions.switchboard.mediaHost = publicAddress;
  controlOptions.switchboard.mediaPort = [m = media.get()] { return m->port(); };
  controlOptions.switchboard.newStorageUrl = [s = storage.get()] { return s->newObjectUrl(); };
  controlOptions.switchboard.mediaSessions = media.get();
  // A call or chat for a user who is not connected becomes a push to that user's device.
  controlOptions.switchboard.sendPush = messagingPtr->pushSender();
  auto control = std::make_unique<services::ControlStandIn>(std::move(controlOptions));
  auto discovery = std::make_unique<services::DiscoveryStandIn>(services::DiscoveryStandInOptions{
      options.bindAddress, options.discoveryPort, publicAddress, [c = control.get()] { return c->port(); }});
  services::DiscoveryStandIn* discoveryPtr = discovery.get();
  // The contacts lookup (HTTPS): the users registered at the control stand-in use the service.
  services::LookupStandInOptions lookupOptions;
  lookupOptions.bindAddress = options.bindAddress;
  lookupOptions.port = options.lookupPort;
  lookupOptions.certificateDirectory = std::filesystem::path(options.home) / "lookup";
  lookupOptions.knownUsers = [c = control.get()] { return c->registeredNumbers(); };
  auto lookup = std::make_unique<services::LookupStandIn>(std::move(lookupOptions));
  services::LookupStandIn* lookupPtr = lookup.get();
  // Phone verification (HTTPS, the lookup's certificate): codes go out as SMS into the outbox.
  const std::string verificationConstant =
      services::loadOrMakeVerificationConstant(std::filesystem::path(options.home) / "verification-constant");
  services::VerificationStandInOptions verificationOptions;
  verificationOptions.bindAddress = options.bindAddress;
  verificationOptions.port = options.verificationPort;
  verificationOptions.sharedCertificateDirectory = std::filesystem::path(options.home) / "lookup";
  verificationOptions.verificationConstant = verificationConstant;
  verificationOptions.sendSms = [messagingPtr](const std::string& to, const std::string& text) {
    messagingPtr->recordText(to, text);
  };
  auto verification = std::make_unique<services::VerificationStandIn>(std::move(verificationOptions));
  services::VerificationStandIn* verificationPtr = verification.get();
  // The pages behind the client's links (share link, web page, social page, terms of service).
  auto web = std::make_unique<services::WebPagesStandIn>(
      services::WebPagesStandInOptions{options.bindAddress, options.webPort});
  services::WebPagesStandIn* webPtr = web.get();

  services::ServiceHost host;
  host.add(std::move(storage));
  host.add(std::move(media));
  host.add(std::move(messaging));
  host.add(std::move(control));
  host.add(std::move(discovery));
  host.add(std::move(lookup));
  host.add(std::move(verification));
  host.add(std::move(web));
  std::string error;
  if (!host.startAll(error)) {
    // Nothing is left listening (the host stops those already started) and no ready line is printed.
    platform::logError("services", "start failed: " + error);
    std::fprintf(stderr, "zuvo-services: %s\n", error.c_str());
    return 1;
  }

  services::StandInAddresses addresses;
  addresses.host = publicAddress;
  addresses.discoveryPort = discoveryPtr->port();
  addresses.verificationPort = verificationPtr->port();
  addresses.lookupPort = lookupPtr->port();
  addresses.pushPort = messagingPtr->port();
  addresses.webPort = webPtr->port();
  addresses.caFile = lookupPtr->caFile().string();
  addresses.verificationConstant = verificationConstant;
  const auto clientSettings = services::ClientSettingsWriter::settingsFor(addresses);
  for (const auto& clientHome : options.clientHomes) {
    if (services::ClientSettingsWriter::merge(clientHome, clientSettings, error)) {
      platform::logInfo("services", "settings written for client home " + clientHome);
    } else {
      platform::logError("services", "client home " + clientHome + ": " + error);
    }
  }

  // The one line on standard output, once every stand-in listens: what scripts wait for.
  std::printf("%s\n", services::kServicesReadyLine);
  std::fflush(stdout);
  platform::logInfo("services", "ready");
  const int sig = platform::waitForTerminationSignal();
  platform::logInfo("services", "stopping on signal " + std::to_string(sig));
  host.stopAll();
  platform::logInfo("services", "stopped");
  return 0;
}
