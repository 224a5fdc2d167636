#pragma once
// Reading back what the headless driver wrote: lines without their time stamps, the answers to
// commands among them, and a `screen` listing.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::testing {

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
