#pragma once
// One command line of the headless driver, parsed. Words are separated by blanks; a blank line or
// one starting with '#' is no command. A malformed line gives an error text for the user.
//
//   talk NUMBER...   press the talk button for a call to these numbers (a session is requested when
//                    none runs; the button stays held until release)
//   press            hold the talk button (a running session talks)
//   release          let the talk button go
//   end              end the running session
//   wait SECONDS     run on for that long before the next command (0 to 3600)
//   help             list the commands
//   quit             end the client

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

struct HeadlessDriverParsed;

struct HeadlessDriverCommand {
  enum class Kind { Talk, Press, Release, End, Wait, Help, Quit };

  static constexpr std::size_t kMaxNumbers = 32;
  static constexpr std::size_t kMaxNumberLength = 20;
  static constexpr double kMaxWaitSeconds = 3600;

  // `line` without its line end.
  static HeadlessDriverParsed parse(std::string_view line);
  static std::string usage();

  Kind kind = Kind::Help;
  std::vector<std::string> numbers;  // talk
  double seconds = 0;                // wait
};

struct HeadlessDriverParsed {
  std::optional<HeadlessDriverCommand> command;  // empty for no command or an error
  std::string error;                             // empty unless the line is malformed
};

}  // namespace zuvo
