// Incoming chat messages into one chat, at a steady rate: the cost of handling each message on the
// receiving (control) thread and the time until it is acknowledged, at the start and at the end of
// the run. The chat grows by one message per message; neither figure may grow with it.
//
//   chat_incoming_bench [messages=10000] [interval_us=1000] [ungrouped | memory]
//
// With "memory" it then reports the resident memory once the flood is handled, against a fresh
// start of the client's chats on the same archive (the floor: a process of its own, this program
// started again as `chat_incoming_bench reload DIR`), and the ratio of the two.
//
// With "ungrouped" each message waits for its own save before the next is handed over, so that
// every message rewrites the whole archive on the receiving thread: the cost that grouping removes.
//
// Prints, for the first and the last thousand messages: handling time per message (min / median /
// max, microseconds), time from hand-over to acknowledgement (min / median / max, milliseconds) and
// process CPU time per message (all threads, microseconds); then the archive writes made and the
// messages acknowledged, and the ratio of the last thousand's median acknowledgement time to the
// first thousand's (the floor: a short chat). The chat lives in a fresh home in the temporary folder, removed at the
// end.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chat/ChatControlLink.h"
#include "chat/ChatManager.h"
#include "contacts/PhoneContacts.h"
#include "net/LocalNotificationPresenter.h"
#include "platform/base/Log.h"
#include "platform/foundation/ScopedHome.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Notes when each acknowledgement leaves; writes nothing anywhere.
class AckClock final : public zuvo::ChatControlLink {
public:
  explicit AckClock(size_t messages) : ackedAt_(messages) {}
  zuvo::ControlSender::SendResult transmitChatMessage(const zuvo::wire::control::ZuvoMessage&) override {
    return zuvo::ControlSender::SendResult::Sent;
  }
  void sendStorageReq() override {}
  void sendRefresherAcks(const std::vector<std::string>&) override {}
  void sendChatAck(std::int32_t msgId, const zuvo::wire::control::GlobalizedNumber&) override {
    std::lock_guard lock(mutex_);
    if (msgId >= 0 && static_cast<size_t>(msgId) < ackedAt_.size()) ackedAt_[msgId] = Clock::now();
    ++acked_;
  }
  Clock::time_point ackedAt(size_t i) {
    std::lock_guard lock(mutex_);
    return ackedAt_[i];
  }
  size_t acked() {
    std::lock_guard lock(mutex_);
    return acked_;
  }

private:
  std::mutex mutex_;
  std::vector<Clock::time_point> ackedAt_;
  size_t acked_ = 0;
};

class Silent final : public zuvo::LocalNotificationPresenter {
public:
  void presentLocalNotificationNow(const zuvo::ControlLocalNotification&) override {}
};

struct Spread {
  double min, median, max;
};

// Resident memory of this process in MiB.
double residentMiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "VmRSS: %lf kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb / 1024;
}

// A fresh start on the chats of `dir`: loads them as the client does and prints its resident memory.
int reload(const char* dir) {
  zuvo::platform::setMinLogLevel(zuvo::platform::LogLevel::Error);
  zuvo::platform::ScopedHome home{std::filesystem::path(dir)};
  zuvo::PhoneContacts::setMyCountryCode("us");
  zuvo::PhoneContacts::setPhoneNumber("5551234567");
  zuvo::ChatManager manager;
  const auto chats = manager.arrayOfChats();
  std::printf("%.1f %zu\n", residentMiB(), chats.empty() ? size_t(0) : chats.front()->numMessages());
  return 0;
}

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "reload") return reload(argv[2]);
  const size_t messages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const long intervalUs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000;
  const bool ungrouped = argc > 3 && std::string(argv[3]) == "ungrouped";
  const bool memory = argc > 3 && std::string(argv[3]) == "memory";
  const size_t window = std::min<size_t>(1000, messages / 2);
  if (messages < 2 || intervalUs < 0) {
    std::fprintf(stderr, "usage: chat_incoming_bench [messages>=2] [interval_us>=0]\n");
    return 2;
  }
  zuvo::platform::setMinLogLevel(zuvo::platform::LogLevel::Error);

  double residentAfterFlood = 0;
  double residentAtStart = 0;
  std::string dir = (std::filesystem::temp_directory_path() / "zuvo-chat-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  {
    zuvo::platform::ScopedHome home(dir);
    zuvo::PhoneContacts::setMyCountryCode("us");
    zuvo::PhoneContacts::setPhoneNumber("5551234567");
    auto link = std::make_shared<AckClock>(messages);
    residentAtStart = residentMiB();
    zuvo::ChatManager manager;
    manager.setControlLink(link);
    manager.setNotificationPresenter(std::make_shared<Silent>());

    zuvo::wire::control::ChatMessage wire;
    wire.mutable_from()->set_countrycode("us");
    wire.mutable_from()->set_phonenumber("5550000002");
    auto* to = wire.add_to();
    to->set_countrycode("us");
    to->set_phonenumber("5551234567");
    wire.set_mediatype(0);

    std::vector<double> handledUs(messages);
    std::vector<Clock::time_point> handedAt(messages);
    double cpuStart[2] = {0, 0}, cpuEnd[2] = {0, 0};
    const auto start = Clock::now();
    for (size_t i = 0; i < messages; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(intervalUs * static_cast<long>(i)));
      if (i == 0) cpuStart[0] = cpuSeconds();
      if (i == messages - window) cpuStart[1] = cpuSeconds();
      wire.set_msgid(static_cast<std::int32_t>(i));
      wire.set_message("message number " + std::to_string(i) + " of a long conversation");
      handedAt[i] = Clock::now();
      manager.didReceiveMessage(wire, zuvo::platform::Date{1.7e9 + static_cast<double>(i)});
      if (ungrouped) manager.waitForSaves();
      handledUs[i] = std::chrono::duration<double, std::micro>(Clock::now() - handedAt[i]).count();
      if (i == window - 1) cpuEnd[0] = cpuSeconds();
    }
    manager.waitForSaves();
    cpuEnd[1] = cpuSeconds();
    residentAfterFlood = residentMiB();

    std::printf("%zu incoming messages into one chat, one every %ld us%s\n", messages, intervalUs,
                ungrouped ? ", each saved before the next (ungrouped)" : "");
    double ackMedian[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
      const size_t from = part == 0 ? 0 : messages - window;
      std::vector<double> handled(handledUs.begin() + static_cast<long>(from),
                                  handledUs.begin() + static_cast<long>(from + window));
      std::vector<double> ackMs;
      for (size_t i = from; i < from + window; ++i) {
        const auto at = link->ackedAt(i);
        if (at != Clock::time_point{})
          ackMs.push_back(std::chrono::duration<double, std::milli>(at - handedAt[i]).count());
      }
      const Spread h = spread(handled);
      std::printf("%s %zu (messages %zu-%zu):\n", part == 0 ? "first" : "last", window, from, from + window - 1);
      std::printf("  handling per message  min %.1f  median %.1f  max %.1f us\n", h.min, h.median, h.max);
      if (!ackMs.empty()) {
        const Spread a = spread(ackMs);
        ackMedian[part] = a.median;
        std::printf("  until acknowledged    min %.2f  median %.2f  max %.2f ms  (%zu acknowledged)\n", a.min, a.median,
                    a.max, ackMs.size());
      }
      std::printf("  process CPU per message %.1f us\n", (cpuEnd[part] - cpuStart[part]) * 1e6 / double(window));
    }
    if (ackMedian[0] > 0) {
      std::printf("median until acknowledged, last against first (the floor): %.2fx\n", ackMedian[1] / ackMedian[0]);
    }
    // One whole-archive write of the chat as it ends (the journal folded in), for scale.
    if (const auto chats = manager.arrayOfChats(); !chats.empty()) {
      const auto t0 = Clock::now();
      const bool journal = chats.front()->hasJournal();
      chats.front()->foldJournal();
      std::printf("one write of the whole archive at the end: %.1f ms%s\n",
                  std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                  journal ? " (folding its journal in)" : " (no journal: nothing written)");
    }
    std::printf("archive writes %llu for %zu messages; acknowledged %zu; messages in the chat %zu\n",
                static_cast<unsigned long long>(manager.numIncomingSaveWrites()), messages, link->acked(),
                manager.arrayOfChats().empty() ? size_t(0) : manager.arrayOfChats().front()->numMessages());
  }
  if (memory) {
    const std::string command = "'" + std::string(argv[0]) + "' reload '" + dir + "'";
    double fresh = 0;
    size_t loaded = 0;
    if (std::FILE* child = ::popen(command.c_str(), "r")) {
      if (std::fscanf(child, "%lf %zu", &fresh, &loaded) != 2) fresh = 0;
      ::pclose(child);
    }
    std::printf(
        "resident after the flood %.1f MiB (%.1f MiB at start); a fresh start on the same archive %.1f MiB "
        "(%zu messages): %.2fx\n",
        residentAfterFlood, residentAtStart, fresh, loaded, fresh > 0 ? residentAfterFlood / fresh : 0.0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
