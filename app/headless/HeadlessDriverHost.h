#pragma once
// What the headless driver adds to the zuvo process: the audio backend chosen by the driver's
// options (with the client's sounds made on it), and, with --headless, the command reader on
// standard input with its event lines on standard output.

#include <functional>
#include <memory>
#include <string>

#include "app/headless/HeadlessDriverOptions.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo {

class HeadlessDriver;
class HeadlessDriverAudio;
class HeadlessDriverOutput;

class HeadlessDriverHost {
public:
  HeadlessDriverHost(HeadlessDriverOptions options, bool readCommands);
  ~HeadlessDriverHost();
  HeadlessDriverHost(const HeadlessDriverHost&) = delete;
  HeadlessDriverHost& operator=(const HeadlessDriverHost&) = delete;

  // Before anything uses audio. False with an error text when a --mic or --speaker file is unusable.
  bool installAudio(std::string& error);
  // On the main thread, with its loop; `quit` ends the process's loop.
  void start(platform::RunLoop& mainLoop, std::function<void()> quit);
  // Ends the running session and the reading, writes what is pending and closes the audio files.
  void stop();

private:
  const HeadlessDriverOptions options_;
  const bool readCommands_;
  std::shared_ptr<HeadlessDriverOutput> output_;
  std::unique_ptr<HeadlessDriverAudio> audio_;
  std::unique_ptr<HeadlessDriver> driver_;
};

}  // namespace zuvo
