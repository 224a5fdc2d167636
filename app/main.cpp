// zuvo: the client. Prepares its home folder, then runs the main run loop until SIGINT or SIGTERM.

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "app/AppOptions.h"
#include "platform/base/Analytics.h"
#include "platform/base/Log.h"
#include "platform/base/TerminationSignal.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Preferences.h"
#include "platform/runloop/RunLoop.h"

using namespace zuvo;
using namespace zuvo::platform;

namespace {

// Makes SIGINT/SIGTERM readable on a descriptor the main run loop watches.
int openTerminationFd() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parseAppOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fprintf(stderr, "zuvo: %s\n%s", parsed.error.c_str(), appUsage().c_str());
    return 2;
  }
  const AppOptions& options = *parsed.options;
  if (options.showHelp) {
    std::fputs(appUsage().c_str(), stdout);
    return 0;
  }

  // Signals are taken by the main loop only; a broken pipe is an error return, not a death.
  blockTerminationSignals();

  HomeFolder home(options.home.empty() ? HomeFolder::defaultPath() : std::filesystem::path(options.home));
  if (!home.create()) {
    std::fprintf(stderr, "zuvo: cannot prepare the home folder %s\n", home.root().c_str());
    return 1;
  }
  HomeFolder::setCurrent(home);
  Preferences::standard().open(home.preferencesPath());
  Analytics::setEventFile(home.analyticsPath().string());
  logInfo("app", "home folder " + home.root().string());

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

  if (Preferences::standard().boolForKey("phoneNumberVerified").value_or(false)) {
    logInfo("app", "number verified");
  } else {
    logInfo("app", "number not verified: waiting for onboarding");
  }
  logInfo("app", options.headless ? "running headless" : "running (no window yet: headless)");

  while (!quit) mainLoop.runFor(3600);

  source->remove();
  close(sigFd);
  Preferences::standard().synchronize();
  logInfo("app", "stopped");
  return 0;
}
