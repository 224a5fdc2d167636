#pragma once
// The two clients of the two-client tests: their numbers, their registration keys, their homes on
// the test stand-ins and the diagnostics of their processes.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/ChatManager.h"
#include "platform/foundation/ScopedHome.h"
#include "tests/e2e/ScreenCommands.h"
#include "tests/support/TempDir.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/VoiceStandIns.h"

namespace zuvo::testing {

inline constexpr const char* kNumberA = "5550001";
inline constexpr const char* kNumberB = "5550002";
inline constexpr const char* kKeyA = "us#5550001";
inline constexpr const char* kKeyB = "us#5550002";

// Writes a client home for the stand-ins, past its first start. `settings` are added to its
// settings.json; with `chatWith`, the home already holds its conversation with that number (as a
// first contacts lookup would have made it). False when that conversation cannot be made.
inline bool writeStartedClientHome(tools::VoiceStandIns& standIns, const std::filesystem::path& home,
                                   const char* number, const nlohmann::json& settings = nlohmann::json::object(),
                                   const char* chatWith = nullptr) {
  standIns.writeClientHome(home, number);
  if (!settings.empty()) {
    auto written = nlohmann::json::parse(TempDir::readFile(home / "settings.json"));
    written.update(settings);
    TempDir::writeFile(home / "settings.json", written.dump());
  }
  platform::ScopedHome scoped(home);
  setPastFirstStart();
  if (!chatWith) return true;
  ChatManager chats;
  return chats.chatWithParticipantNumbers({chatWith}) != nullptr;
}

// What a failed check shows: each running client's answers and its log.
inline std::string clientLogs(const tools::HeadlessClientProcess* a, const std::filesystem::path& aLog,
                              const tools::HeadlessClientProcess* b, const std::filesystem::path& bLog) {
  std::string out;
  if (a) out += "--- A\n" + a->transcript() + TempDir::readFile(aLog);
  if (b) out += "--- B\n" + b->transcript() + TempDir::readFile(bLog);
  return out;
}

}  // namespace zuvo::testing
