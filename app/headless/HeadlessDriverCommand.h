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
//
// Screen commands (HeadlessDriverScreen), each answered "ok" or "refused: REASON"; TEXT is the rest
// of the line after the command word and its blanks. They see and touch the front layer only (the
// alert or action sheet, else the screen presented last, else the top of the navigation stack), and
// only what a person sees there:
//   screen                      print the visible screen, then a line "end"
//   tap TEXT                    the visible button, bar item, cell or label showing TEXT
//   hold TEXT / lift            press the view showing TEXT and keep it pressed / let it go
//   focus N                     the Nth visible text field or text view from the top (1-based)
//   type TEXT                   type into the focused field, character by character
//   return                      the Return key of the focused field
//   back                        the navigation bar's back button
//   alert TITLE / sheet TITLE   the front alert's / action sheet's button TITLE
//   row TEXT / delete TEXT      select / delete the table row showing TEXT (scrolled to when off screen)
//   rowat N                     select the Nth visible table row from the top (1-based)
//   segment N                   the visible segmented control's segment N (0-based)
//   switch TEXT                 the switch in the row or beside the label showing TEXT
//   scroll up|down|top|bottom   the front table or scroll view, a page or to an end
//   state active|inactive|background
//   push JSON                   a remote notification with this payload
//   notification N              open the Nth delivered local notification (1-based)
//   snapshot FILE               draw the screen into a PNG file

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

struct HeadlessDriverParsed;

struct HeadlessDriverCommand {
  enum class Kind {
    Talk,
    Press,
    Release,
    End,
    Wait,
    Help,
    Quit,
    // screen commands
    Screen,
    Tap,
    Hold,
    Lift,
    Focus,
    Type,
    Return,
    Back,
    Alert,
    Sheet,
    Row,
    Delete,
    Segment,
    Switch,
    State,
    Push,
    Notification,
    Snapshot,
    Pick,
    RowAt,
    Scroll,
  };

  static constexpr int kMaxIndex = 10000;

  static constexpr std::size_t kMaxNumbers = 32;
  static constexpr std::size_t kMaxNumberLength = 20;
  static constexpr double kMaxWaitSeconds = 3600;

  // `line` without its line end.
  static HeadlessDriverParsed parse(std::string_view line);
  static std::string usage();

  Kind kind = Kind::Help;
  std::vector<std::string> numbers;  // talk
  double seconds = 0;                // wait
  std::string text;                  // the TEXT, TITLE, JSON, FILE, state or scroll word of a screen command
  int index = 0;                     // focus, segment, notification, rowat

  bool isScreenCommand() const { return kind >= Kind::Screen; }
};

struct HeadlessDriverParsed {
  std::optional<HeadlessDriverCommand> command;  // empty for no command or an error
  std::string error;                             // empty unless the line is malformed
};

}  // namespace zuvo
