// The chat screen over chats of messages of mixed kinds (short and long texts, photos and videos
// with thumbnails, voice notes; in and out; a group chat, so names show): opening it (the
// conversation screen loaded in chat mode and the first screenful of bubbles laid out; goal at most
// 100 ms, the same at 10,000 messages as at 1,000) and scrolling it from top to bottom (goal at most
// 1 ms of layout per bubble on average).
//
// First prints the opening times of chats of 1,000 and 10,000 messages (min / median / max of 15
// openings each) and the ratio of the 10,000 median to the 1,000 one (the floor); then runs the
// scrolling benchmark.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "app/screens/ChatViewController.h"
#include "app/screens/ScreenServices.h"
#include "app/screens/TextViewController.h"
#include "chat/Chat.h"
#include "chat/ChatManager.h"
#include "chat/ChatMediaMessage.h"
#include "chat/ChatParticipant.h"
#include "contacts/PhoneContacts.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace {

using namespace zuvo;
using namespace zuvo::platform::ui;

struct World {
  World() : home(std::filesystem::temp_directory_path() / ("zuvo-chat-bench-" + std::to_string(::getpid()))) {
    PhoneContacts::setMyCountryCode("us");
    PhoneContacts::setPhoneNumber("5551234567");
    // The real parts, but the chat manager of the benchmark and no sessions.
    ScreenServices s = ScreenServices::real();
    s.chatManager = [this]() -> ChatManager& { return manager; };
    s.stopSession = [] {};
    s.isInSession = [] { return false; };
    s.getAllowSession = [] { return false; };
    s.performInBackground = [](std::string, std::function<void()> work) { work(); };
    ScreenServices::install(s);
    app.setApplicationState(ApplicationState::Active);
    window = Window::create();
    window->makeKeyAndVisible();
    Chat::Participants people{std::make_shared<ChatParticipant>("Ann", "Lee", "5550000002", "5550000002"),
                              std::make_shared<ChatParticipant>("Bo", "Ng", "5550000003", "5550000003")};
    people_ = people;
  }
  // A chat of `count` messages, made once.
  std::shared_ptr<Chat> chatOf(int count) {
    auto& chat = chats[count];
    if (chat) return chat;
    chat = Chat::initWithParticipants(people_);
    const Image thumb = Image::solid(64, 64, Color::rgb(0.2, 0.4, 0.8));
    for (int i = 0; i < count; ++i) {
      ChatMediaMessage::Fields f;
      f.Id = i + 1;
      f.isOutgoing = i % 3 == 0;
      f.fromName = f.isOutgoing ? std::nullopt : std::optional<std::string>(i % 2 ? "Ann Lee" : "Bo Ng");
      f.status = f.isOutgoing ? ChatMessageStatus::Delivered : ChatMessageStatus::Received;
      f.dateSentOrReceived = platform::Date{1'767'225'600.0 + i * 60};
      switch (i % 10) {
        case 0: case 1: case 2: case 3:
          f.type = ChatMessageType::Text;
          f.message = "Message number " + std::to_string(i);
          break;
        case 4: case 5:
          f.type = ChatMessageType::Text;
          f.message = std::string("A longer message that wraps over several lines of the bubble, ") +
                      "as people write when they have more to say than a word or two. #" + std::to_string(i);
          break;
        case 6: case 7: f.type = ChatMessageType::Image; f.thumbnail = thumb; break;
        case 8: f.type = ChatMessageType::Video; f.thumbnail = thumb; f.contentLength = 12; break;
        default: f.type = ChatMessageType::VoiceNote; f.contentLength = 7; f.unheardAudio = i % 20 == 9; break;
      }
      chat->addMessage(ChatMediaMessage::initWithId(f));
    }
    return chat;
  }
  ~World() {
    window.reset();
    ScreenServices::reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::shared_ptr<ChatViewController> open(int count = 1000) {
    auto screen = std::make_shared<ChatViewController>(chatOf(count), ChatViewController::kChatMode);
    auto nav = NavigationController::create(screen);
    window->setRootViewController(nav);
    window->layoutIfNeeded();
    return screen;
  }

  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zuvo-chat-bench-" + std::to_string(::getpid()));
  zuvo::platform::ScopedHome home;
  ChatManager manager;
  Application app;
  std::shared_ptr<Window> window;
  Chat::Participants people_;
  std::map<int, std::shared_ptr<Chat>> chats;
};

World& world() {
  static World w;
  return w;
}

void BM_OpenChatOf1000(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto screen = w.open();
    benchmark::DoNotOptimize(screen->textViewController->messagesTableView->visibleCells().size());
    state.PauseTiming();
    w.window->setRootViewController(nullptr);
    platform::RunLoop::main().runUntilIdle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenChatOf1000)->Unit(benchmark::kMillisecond);

void BM_ScrollChatOf1000(benchmark::State& state) {
  World& w = world();
  auto screen = w.open();
  TableView& table = *screen->textViewController->messagesTableView;
  double rows = 0;
  for (auto _ : state) {
    table.setContentOffset(Point{0, 0});
    table.layoutIfNeeded();
    const double bottom = table.maximumContentOffset().y;
    // A screenful at a time minus a row, so each bubble is laid out as it comes into view.
    const double step = std::max(44.0, table.bounds().size.height - 60);
    for (double y = 0; y < bottom; y += step) {
      table.setContentOffset(Point{0, std::min(y + step, bottom)});
      table.layoutIfNeeded();
    }
    rows += 1000;
  }
  // Bubbles laid out per second; the time per bubble is its inverse.
  state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}
BENCHMARK(BM_ScrollChatOf1000)->Unit(benchmark::kMillisecond);

// Opening times of a chat of `count` messages in milliseconds: min, median, max of 15.
std::array<double, 3> openTimes(int count) {
  World& w = world();
  w.chatOf(count);
  std::vector<double> ms;
  for (int i = 0; i < 16; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto screen = w.open(count);
    benchmark::DoNotOptimize(screen->textViewController->messagesTableView->visibleCells().size());
    const auto end = std::chrono::steady_clock::now();
    w.window->setRootViewController(nullptr);
    platform::RunLoop::main().runUntilIdle();
    if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());  // the first warms up
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const auto floor = openTimes(1000);
  const auto large = openTimes(10000);
  std::printf("open chat of  1000 messages: min %.1f  median %.1f  max %.1f ms\n", floor[0], floor[1], floor[2]);
  std::printf("open chat of 10000 messages: min %.1f  median %.1f  max %.1f ms\n", large[0], large[1], large[2]);
  std::printf("median 10000 against 1000 (the floor): %.2fx\n", large[1] / floor[1]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
