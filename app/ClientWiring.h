#pragma once
// Start-up wiring: the lower folders reach the higher ones through small interfaces, and the
// application installs the real parts behind them here: the chat manager and the names of the
// contacts store behind the control channel, the chat registry behind the contacts lookup, the
// contacts names behind the chat manager, the application's local notifications, and the media layer
// behind the chat code's JPEG encoder, video export and the toolkit's image files and movie player.

namespace zuvo {

// With `toApplication`, local notifications go to the application object (the window shows them);
// otherwise the control channel's default presenter logs them.
void installClientParts(bool toApplication);

// Removes what an earlier run of this home left half done: voice-note recordings never sent and
// video exports cut off. Runs once the home is this process's, before any chat or screen starts.
void sweepLeftoverFiles();

}  // namespace zuvo
