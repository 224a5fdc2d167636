#pragma once
// For the headless driver's tests: a talk button with nothing behind it, and reading back what the
// driver wrote (lines without their time stamps, the answers to commands among them, a `screen`
// listing).

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless/HeadlessDriverPress.h"

namespace zuvo::testing {

// A talk button with no session behind it (the screen commands never reach it).
inline HeadlessDriverPress::Operations idleTalkButton() {
  HeadlessDriverPress::Operations ops;
  ops.getAllowSession = [] { return false; };
  ops.getMessage = [] { return std::string(); };
  ops.isInSession = [] { return false; };
  ops.setButtonDown = [](bool) {};
  ops.requestSession = [](const std::vector<std::string>&) { return 2; };
  ops.startRequestedSession = [](const std::vector<std::string>&) {};
  ops.stopSession = [] {};
  ops.waitForSessionEnd = [](double) { return true; };
  ops.forceRestart = [] {};
  ops.buttonUpSound = [] {};
  return ops;
}

// An output line ("12.345 ok\n") without its time stamp and its newline ("ok").
inline std::string withoutStamp(std::string_view line) {
  const std::size_t blank = line.find(' ');
  return std::string(line.substr(blank + 1, line.size() - blank - 2));
}

// The answers ("ok" / "refused: ...") among the lines, in order.
inline std::vector<std::string> answerLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [](const std::string& l) { return l == "ok" || l.rfind("refused:", 0) == 0; });
  return out;
}

// The lines of a `screen` listing, without the command's echo and its "ok" (the "end" line stays).
inline std::vector<std::string> listingLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [](const std::string& l) { return l.rfind("command", 0) != 0 && l != "ok"; });
  return out;
}

}  // namespace zuvo::testing
