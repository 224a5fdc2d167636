/*
 * Sorts the command line in one pass: the audio options go into `out`, and the other arguments
 * keep their order.
 */
#include "app/headless/HeadlessDriverOptions.h"

namespace zuvo {

std::optional<std::string> HeadlessDriverOptions::take(std::vector<std::string>& args, HeadlessDriverOptions& out) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--mic" || a == "--speaker") {
      std::string& slot = a == "--mic" ? out.mic : out.speaker;
      if (i + 1 >= args.size() || args[i + 1].empty()) return a + " needs a file";
      if (!slot.empty()) return a + " is given twice";
      // Stepping over the value keeps it out of `rest`.
      slot = args[++i];
    } else if (a == "--marks") {
      out.marks = true;
    } else {
      rest.push_back(a);
    }
  }
  // Replaced only on success: after an error `args` is unchanged, though `out` may hold options
  // read before it.
  args = std::move(rest);
  return std::nullopt;
}

std::string HeadlessDriverOptions::usage() {
  return "       headless audio: [--mic FILE.wav] [--speaker FILE.wav] [--marks]\n";
}

}  // namespace zuvo
