#pragma once
// The crash reporter: once enabled, a fatal signal (segmentation fault, bus error, illegal
// instruction, arithmetic fault, abort) writes one report file into the logs folder (the signal, the
// application identifier, the call stack) and then ends the process as the signal would. The report
// is written with async-signal-safe calls only, into a file name chosen when the reporter is
// enabled; a second fault while writing ends the process at once.

#include <filesystem>
#include <string>

namespace zuvo::platform {

class CrashReporter {
public:
  // The crash-collection application identifier written into each report.
  static void setApplicationId(std::string id);
  // Installs the handlers (once); false when the folder cannot be made. Later calls change nothing.
  static bool enableAutomaticSubmission(const std::filesystem::path& logsDirectory);
  static bool isEnabled();
  // The file a crash would write (empty before enabling).
  static std::filesystem::path reportPath();
};

}  // namespace zuvo::platform
