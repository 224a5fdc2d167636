#pragma once
// The crash reporter: once enabled, a fatal signal (segmentation fault, bus error, illegal
// instruction, arithmetic fault, abort) writes one report file into the logs folder (the signal, the
// application identifier, the call stack) and then ends the process as the signal would. The report
// is written with async-signal-safe calls only, into a file name chosen when the reporter is
// enabled; a second fault while writing ends the process at once. The handler runs on an alternate
// signal stack, so a stack overflow is reported too: the enabling thread gets one, and every thread
// the platform starts gets its own (prepareThread()).

#include <filesystem>
#include <string>

namespace zuvo::platform {

class CrashReporter {
public:
  // The crash-collection application identifier written into each report (also after enabling).
  static void setApplicationId(std::string id);
  // Installs the handlers (once); false when the folder cannot be made. Later calls change nothing.
  static bool enableAutomaticSubmission(const std::filesystem::path& logsDirectory);
  static bool isEnabled();
  // Gives the calling thread an alternate signal stack of its own for as long as it runs (once per
  // thread; a thread that has one already keeps it). Called first thing by every thread the
  // platform starts, whether or not the reporter is enabled yet.
  static void prepareThread();
  // The file a crash would write (empty before enabling).
  static std::filesystem::path reportPath();
};

}  // namespace zuvo::platform
