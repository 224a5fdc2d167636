#pragma once
// Driving a headless client's screens from a test: a command and its answer, the screen as text.

#include <chrono>
#include <string>
#include <thread>

#include "platform/foundation/Preferences.h"
#include "tools/bench/HeadlessClientProcess.h"

namespace zuvo::testing {

// Waits for the "ok" that closes the answer to "screen", whose lines end with "end": the next
// command's answer is then looked for only after it (the "ok" would otherwise be taken for it).
inline bool screenAnswered(tools::HeadlessClientProcess& client, std::size_t from, double seconds) {
  if (!client.waitFor("end", seconds, {}, from)) return false;
  const auto lines = client.lines();
  std::size_t end = from;
  while (end < lines.size() && lines[end].event != "end") ++end;
  return client.waitFor("ok", seconds, {}, end + 1).has_value();
}

// The next "screen" answer of a client, as one text (lines "event detail").
inline std::string screenOf(tools::HeadlessClientProcess& client) {
  const std::size_t from = client.lineCount();
  client.send("screen");
  if (!screenAnswered(client, from, 5)) return {};
  std::string out;
  const auto lines = client.lines();
  for (std::size_t i = from; i < lines.size() && lines[i].event != "end"; ++i)
    out += lines[i].event + " " + lines[i].detail + "\n";
  return out;
}

// Sends a command and waits for its "ok" (false on a refusal, or with no answer within 5 s).
inline bool command(tools::HeadlessClientProcess& client, const std::string& text) {
  const std::size_t from = client.lineCount();
  client.send(text);
  for (int i = 0; i < 100; ++i) {
    const auto lines = client.lines();
    for (std::size_t k = from; k < lines.size(); ++k) {
      if (lines[k].event == "ok") return true;
      if (lines[k].event == "refused:") return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Polls the screen until it contains `text` (at most `seconds`).
inline bool screenShows(tools::HeadlessClientProcess& client, const std::string& text, double seconds) {
  for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
    if (screenOf(client).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Preferences of a client past its first start (number entered and verified, coach marks seen, the
// address book granted) and, with `contactsLookedUp`, with its contacts imported and looked up on an
// earlier start, so the chat list syncs and opens no picker. For the home in scope (a ScopedHome).
inline void setPastFirstStart(bool contactsLookedUp = true) {
  auto& prefs = platform::Preferences::standard();
  for (const char* key : {"phoneContacts", "FinishedFirstStartPref", "didShowCoachmarksView", "addressBookGranted"}) {
    prefs.setBool(key, true);
  }
  if (contactsLookedUp) {
    prefs.setBool("finishedFirstAddressBookImportPref", true);
    prefs.setBool("firstZuvoContactImportPref", true);
  }
  prefs.synchronize();
}

}  // namespace zuvo::testing
