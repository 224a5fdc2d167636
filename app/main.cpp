// zuvo: the client. Prepares its home folder and the parts behind the lower folders, then runs the
// application with its delegate: in a window when a display is there, headless otherwise (commands
// on standard input), until the window closes, "quit", SIGINT or SIGTERM.

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "ProtoBuf/ProtobufLogging.h"
#include "app/AppDelegate.h"
#include "app/AppOptions.h"
#include "app/ClientWiring.h"
#include "app/ContactsServices.h"
#include "app/HttpSmsOutbox.h"
#include "app/PhotoLibrarySetup.h"
#include "app/PushServiceClient.h"
#include "app/headless/HeadlessDriverHost.h"
#include "app/screens/AddressBookPeopleSource.h"
#include "net/ControlNotifications.h"
#include "net/ControlRxTx.h"
#include "platform/base/Analytics.h"
#include "platform/base/CrashReporter.h"
#include "platform/base/Log.h"
#include "platform/base/TerminationSignal.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/HomeLock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/Settings.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/ui/Application.h"
#include "platform/ui/PeoplePickerNavigationController.h"
#include "platform/ui/SnapshotRecorder.h"
#include "platform/ui/SystemUrlOpener.h"
#include "platform/ui/sdl/WindowApp.h"
#include "session/SessionManagerImpl.h"

using namespace zuvo;
using namespace zuvo::platform;

namespace {

// Long enough for a session's last slice, its talk-end tail and a retiring predecessor.
constexpr double kSessionStopSeconds = 5.0;

// Makes SIGINT/SIGTERM readable on a descriptor the main run loop watches.
int openTerminationFd() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

void logControlConnectionChanges() {
  for (std::string_view name : {control_notifications::kConnecting, control_notifications::kConnected}) {
    NotificationCenter::defaultCenter().addObserver(nullptr, name, nullptr, [](const Notification& notification) {
      logInfo("app", "control connection: " + notification.name);
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  HeadlessDriverOptions driverOptions;
  auto driverError = HeadlessDriverOptions::take(args, driverOptions);
  auto parsed = driverError ? AppOptionsResult{std::nullopt, *driverError} : parseAppOptions(args);
  if (!parsed.options) {
    std::fprintf(stderr, "zuvo: %s\n%s%s", parsed.error.c_str(), appUsage().c_str(),
                 HeadlessDriverOptions::usage().c_str());
    return 2;
  }
  const AppOptions& options = *parsed.options;
  if (options.showHelp) {
    std::fputs((appUsage() + HeadlessDriverOptions::usage()).c_str(), stdout);
    return 0;
  }
  HomeFolder home(options.home.empty() ? HomeFolder::defaultPath() : std::filesystem::path(options.home));
  // Before anything else, so that a crash anywhere in the start-up leaves its report (the launch
  // adds the application identifier later).
  CrashReporter::enableAutomaticSubmission(home.logsPath());

  // One client per home: a second one would register the same number and cut the first one off.
  // Taken before the home is touched (the start-up sweeps its temporaries).
  HomeLock homeLock;
  switch (homeLock.acquire(home.root())) {
    case HomeLock::Result::Held: break;
    case HomeLock::Result::InUse:
      if (homeLock.holder() > 0) {
        std::fprintf(stderr, "zuvo: %s is in use by another zuvo (pid %d)\n", home.root().c_str(),
                     static_cast<int>(homeLock.holder()));
      } else {
        std::fprintf(stderr, "zuvo: %s is in use by another zuvo\n", home.root().c_str());
      }
      return 1;
    case HomeLock::Result::Failed:
      std::fprintf(stderr, "zuvo: cannot prepare the home folder %s\n", home.root().c_str());
      return 1;
  }

  // The protobuf library's own lines go through the one logger.
  wire::installProtobufLogHandler();

  // Signals are taken by the main loop only; a broken pipe is an error return, not a death.
  blockTerminationSignals();

  if (!home.create()) {
    std::fprintf(stderr, "zuvo: cannot prepare the home folder %s\n", home.root().c_str());
    return 1;
  }
  HomeFolder::setCurrent(home);
  if (Preferences::standard().openFile(home.preferencesPath()) == Preferences::OpenResult::Unreadable) {
    std::fprintf(stderr, "zuvo: cannot read %s; it is left as it is (see the log for why)\n",
                 home.preferencesPath().c_str());
    return 1;
  }
  Analytics::setEventFile(home.analyticsPath().string());
  logInfo("app", "home folder " + home.root().string());

  // A window when a display is there; otherwise the commands on standard input drive the screens.
  const bool window = !options.headless && platform::ui::sdl::displayAvailable();
  if (!options.headless && !window) {
    std::fputs("zuvo: no display found; running headless (commands on standard input, try help)\n", stderr);
  }

  // The sounds (and with the command reader its audio files) before any screen or session.
  HeadlessDriverHost headless(driverOptions, !window);
  std::string audioError;
  if (!headless.installAudio(audioError)) {
    std::fprintf(stderr, "zuvo: %s\n", audioError.c_str());
    return 2;
  }

  RunLoop& mainLoop = RunLoop::main();
  const int sigFd = openTerminationFd();
  if (sigFd < 0) {
    logError("app", "cannot watch for termination signals");
    return 1;
  }
  bool quit = false;
  auto source = mainLoop.addFdSource(sigFd, kFdReadable, [&](unsigned) {
    signalfd_siginfo info{};
    while (read(sigFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      logInfo("app", "stopping on signal " + std::to_string(info.ssi_signo));
      quit = true;
    }
    mainLoop.stop();
  });

  // Every part the control channel hands messages to is in place before the launch can start the
  // control thread: the chat manager, the contacts names, the notifications, the contacts store.
  sweepLeftoverFiles();
  auto contacts = startContactsServices();
  installClientParts(true);
  // Texts the composer sends (invitations) go to the SMS stand-in's outbox.
  platform::ui::SmsOutbox::setCurrent(std::make_shared<HttpSmsOutbox>(Settings::current()->pushHost()));
  logControlConnectionChanges();
  // The picker's library: the pictures and movies of a folder of the desktop.
  PhotoLibrarySetup::install(*Settings::current());

  platform::ui::Application app;
  app.setScreenHeight(Settings::current()->screenHeight());
  auto delegate = std::make_shared<AppDelegate>();
  app.setDelegate(delegate);
  AppDelegate::registerMainInterface();
  app.setMainInterfaceFile(AppDelegate::kMainInterfaceFile);
  // The push service: the device token for the registration, and the pushes that waited while the
  // client was not running, handed to the launch (the first) and then delivered (the rest).
  PushServiceClient push(Settings::current()->pushHost(), home.root() / "push-token");
  const auto deviceToken = push.deviceToken();
  app.setDeviceTokenSource([deviceToken] { return deviceToken; });
  auto waiting = push.takePending();
  platform::ui::LaunchOptions launchOptions;
  if (!waiting.empty()) {
    logInfo("app", "launched with " + std::to_string(waiting.size()) + " waiting push(es)");
    launchOptions.remoteNotification = waiting.front();
    waiting.erase(waiting.begin());
  }
  // The command reader's observers go in before the launch can start the control thread (a call
  // may arrive at once); its commands run once the main loop turns, after the launch.
  headless.start(mainLoop, [&] {
    quit = true;
    mainLoop.stop();
  });
  // The invitations' people picker lists the address book; at a desktop, web addresses open in the
  // system's browser.
  platform::ui::PeoplePickerNavigationController::setDefaultDataSource(
      std::make_shared<AddressBookPeopleSource>(platform::AddressBookSource::shared()));
  if (auto opener = window ? platform::ui::SystemUrlOpener::findOpener() : std::nullopt) {
    app.setSystemURLOpener(
        [path = *opener](const std::string& url) { return platform::ui::SystemUrlOpener::open(path, url); });
  }
  app.launch(launchOptions);
  for (const auto& payload : waiting) app.deliverRemoteNotification(payload);
  push.start([&app](const platform::ValueDict& payload) { app.deliverRemoteNotification(payload); });

  std::unique_ptr<platform::ui::SnapshotRecorder> snapshots;
  if (!options.snapshotDir.empty()) {
    snapshots = std::make_unique<platform::ui::SnapshotRecorder>(options.snapshotDir);
    snapshots->snapshotIfChanged();
    snapshots->start();
  }

  if (window) {
    logInfo("app", "running in a window");
    platform::ui::sdl::WindowOptions windowOptions;
    windowOptions.keepRunning = [&] { return !quit; };
    platform::ui::sdl::runWindowApp(app, windowOptions);
  } else {
    logInfo("app", "running headless");
    while (!quit) mainLoop.runFor(3600);
  }
  if (snapshots) snapshots->snapshotIfChanged();

  // The session thread uses the codec, the sounds and the voice-note coder, which are destroyed
  // after main() returns: the session is stopped and its thread waited for first.
  SessionManagerImpl::instance().stopSessionsAndWait(kSessionStopSeconds);
  push.stop();
  headless.stop();
  ControlRxTx::instance().shutdown();
  // Work on the global queue (the connection checks, which sleep on the clock) ends before the
  // statics it uses are destroyed after main() returns.
  WorkQueue::global().drain();
  source->remove();
  close(sigFd);
  Preferences::standard().synchronize();
  logInfo("app", "stopped");
  return 0;
}
