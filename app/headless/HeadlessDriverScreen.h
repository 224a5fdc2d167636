#pragma once
// The screen commands of the headless driver: the window's road, scriptable. Each command works the
// current application's view tree through the toolkit's driver as a user would and is answered by
// one event line, "ok" or "refused: REASON". A command looks for its target on the front layer only:
// the front alert or action sheet (nothing else can be touched while one shows, and "tap TITLE" taps
// its button), else the screen presented last, else the root screen with the top of its navigation
// stack; there only what a person sees counts (shown, inside its clipping views, not covered whole by
// an opaque view in front: the conversation's other mode, the list under the search results).
// "screen" first prints what a user sees, one event line each, then "end":
//   stack A > B          the root navigation stack (class names), with "modal C" when one is presented
//   title TEXT           the title of the top screen
//   layer alert|sheet|modal|screen   the front layer; what follows is seen there, from the top down
//   overlay TEXT         a progress overlay, its text (" | " and its detail text when there is one)
//   toast TEXT           a message shown on a button that takes no touches, while it shows
//   button TEXT          a visible button or bar item ("(disabled)" after it when it cannot be tapped)
//   label TEXT           a visible label outside buttons and table rows
//   field N TEXT         a visible text field or text view, numbered as "focus" counts them, with
//                        "(focused)" and its placeholder when empty
//   segment N TITLE      the segments of a visible segmented control, "(selected)" after one
//   switch TEXT on|off   a visible switch, named by its row or the label beside it
//   row TEXT             a visible table row: its text, " | " and its detail text when there is one
//   alert TITLE | MESSAGE | BUTTON, BUTTON    the front alert (or "sheet ..." for an action sheet),
//                        alone after the layer line
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/headless/HeadlessDriverCommand.h"
#include "app/headless/HeadlessDriverOutput.h"

namespace zuvo::platform::ui {
class Application;
class View;
}  // namespace zuvo::platform::ui

namespace zuvo {

class HeadlessDriverScreen {
public:
  explicit HeadlessDriverScreen(std::shared_ptr<HeadlessDriverOutput> output);

  // Runs one screen command on the current application and writes its lines and its answer.
  void run(const HeadlessDriverCommand& command);

  // The lines "screen" prints (without "end").
  static std::vector<std::string> describe(platform::ui::Application& app);

private:
  // nullopt when done, else why not.
  std::optional<std::string> execute(const HeadlessDriverCommand& command);

  const std::shared_ptr<HeadlessDriverOutput> output_;
  std::weak_ptr<platform::ui::View> held_;
};

}  // namespace zuvo
