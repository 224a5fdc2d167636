#pragma once
// The options of the headless driver's audio, taken out of the command line before the client's
// own options are read:
//   --mic FILE       the microphone plays this WAV file (8000 Hz mono), once, from the first talk
//   --speaker FILE   what the loudspeaker plays is written to this WAV file
//   --marks          event lines for each sound onset at the microphone and the loudspeaker
// Either file selects the file audio backend; without them the audio device is used.

#include <optional>
#include <string>
#include <vector>

namespace zuvo {

struct HeadlessDriverOptions {
  std::string mic;
  std::string speaker;
  bool marks = false;

  bool usesFiles() const { return !mic.empty() || !speaker.empty(); }

  // Removes the driver's options (and their values) from `args` into `out`; an error text when one
  // lacks its value or is given twice.
  static std::optional<std::string> take(std::vector<std::string>& args, HeadlessDriverOptions& out);
  static std::string usage();
};

}  // namespace zuvo
