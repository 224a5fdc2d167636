/*
 * Joins the audio backend, the press logic, the screen commands and the command reader around one
 * shared event output. installAudio has to come before start, because start watches only an audio
 * object that already exists. stop takes the reader down first and the audio last.
 */
#include "app/headless/HeadlessDriverHost.h"

#include <unistd.h>

#include "app/headless/HeadlessDriver.h"
#include "app/headless/HeadlessDriverAudio.h"
#include "app/headless/HeadlessDriverOutput.h"
#include "app/headless/HeadlessDriverPress.h"
#include "session/ZuVOSounds.h"

namespace zuvo {

namespace {

// Without the driver the event lines go to the log's stream, not to standard output.
std::shared_ptr<HeadlessDriverOutput> makeOutput(bool readCommands) {
  if (readCommands) return std::make_shared<HeadlessDriverOutput>();
  return std::make_shared<HeadlessDriverOutput>(
      [](std::string_view line) { (void)!::write(STDERR_FILENO, line.data(), line.size()); });
}

}  // namespace

HeadlessDriverHost::HeadlessDriverHost(HeadlessDriverOptions options, bool readCommands)
    : options_(std::move(options)), readCommands_(readCommands), output_(makeOutput(readCommands)) {}

HeadlessDriverHost::~HeadlessDriverHost() { stop(); }

bool HeadlessDriverHost::installAudio(std::string& error) {
  audio_ = std::make_unique<HeadlessDriverAudio>(options_, output_);
  // audio_ stays set even when the install fails, so a later stop still reaches it.
  if (!audio_->install(error)) return false;
  // The sounds are made on the installed backend, so this follows a successful install.
  ZuVOSounds::instance().initAudioSystem();
  return true;
}

void HeadlessDriverHost::start(platform::RunLoop& mainLoop, std::function<void()> quit) {
  if (audio_ && readCommands_) audio_->startWatching(mainLoop);
  // Standard input is read only with readCommands_, and a driver that already exists is kept.
  if (!readCommands_ || driver_) return;
  auto press = std::make_shared<HeadlessDriverPress>(HeadlessDriverPress::clientOperations(output_), output_);
  driver_ = std::make_unique<HeadlessDriver>(mainLoop, output_, std::move(press), std::move(quit));
  driver_->setScreen(std::make_shared<HeadlessDriverScreen>(output_));
  driver_->start(STDIN_FILENO);
}

void HeadlessDriverHost::stop() {
  if (driver_) {
    driver_->stop();
    // A second stop, such as the destructor's after an explicit one, finds no driver here.
    driver_.reset();
  }
  if (audio_) audio_->stop();
}

}  // namespace zuvo
