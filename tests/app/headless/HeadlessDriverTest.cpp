// The headless driver's command reading and running, its event lines and its options, with a fake
// press and the manual clock; input comes through feed(), a pipe and a regular file.

#include "app/headless/HeadlessDriver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "app/headless/HeadlessDriverCommand.h"
#include "app/headless/HeadlessDriverOptions.h"
#include "app/headless/HeadlessDriverOutput.h"
#include "platform/base/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "tests/app/headless/HeadlessTestSupport.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

using namespace zuvo;
using zuvo::platform::RunLoop;

namespace {

// --- command lines ---

TEST(HeadlessDriverCommandTest, ReadsEveryCommand) {
  using Kind = HeadlessDriverCommand::Kind;
  struct Case {
    const char* line;
    Kind kind;
    std::vector<std::string> numbers;
    double seconds;
  };
  // Blanks and tabs around the words are ignored, and so is the carriage return of a line ending
  // in CR LF. A leading plus stays part of the number.
  const Case cases[] = {
      {"talk 5550002", Kind::Talk, {"5550002"}, 0},
      {"  talk\t5550002  +15550003 ", Kind::Talk, {"5550002", "+15550003"}, 0},
      {"press", Kind::Press, {}, 0},
      {"release\r", Kind::Release, {}, 0},
      {"end", Kind::End, {}, 0},
      {"wait 2.5", Kind::Wait, {}, 2.5},
      {"wait 0", Kind::Wait, {}, 0},
      {"help", Kind::Help, {}, 0},
      {"quit", Kind::Quit, {}, 0},
  };
  for (const auto& c : cases) {
    const auto parsed = HeadlessDriverCommand::parse(c.line);
    ASSERT_TRUE(parsed.command) << c.line << ": " << parsed.error;
    EXPECT_TRUE(parsed.error.empty());
    EXPECT_EQ(parsed.command->kind, c.kind) << c.line;
    EXPECT_EQ(parsed.command->numbers, c.numbers) << c.line;
    EXPECT_DOUBLE_EQ(parsed.command->seconds, c.seconds) << c.line;
  }
  // Blank lines and comments give neither a command nor an error, which is how a caller tells them
  // from malformed lines.
  for (const char* nothing : {"", "   ", "# a comment", "  # talk 1"}) {
    const auto parsed = HeadlessDriverCommand::parse(nothing);
    EXPECT_FALSE(parsed.command) << nothing;
    EXPECT_TRUE(parsed.error.empty()) << nothing;
  }
}

TEST(HeadlessDriverCommandTest, RefusesMalformedLinesWithAClearError) {
  struct Case {
    // A std::string because one case contains a NUL byte, which would end a plain C string early.
    // That case gives its length and splits the literal after the NUL, as digits right behind it
    // would be read as part of the octal escape.
    std::string line;
    const char* errorPart;
  };
  // The limits are tested from just outside: 3601 seconds against 3600, and a plus with no digits
  // after it. "nan" is refused with the range error too, though it is neither below 0 nor above
  // 3600.
  const Case cases[] = {
      {"talk", "at least one number"},
      {"talk 555-0002", "not a phone number: 555-0002"},
      {"talk 5550002 ; rm -rf /", "not a phone number: ;"},
      {"talk 123456789012345678901", "not a phone number"},
      {"talk +", "not a phone number"},
      {"wait", "one number of seconds"},
      {"wait 1 2", "one number of seconds"},
      {"wait -1", "0 to 3600"},
      {"wait 3601", "0 to 3600"},
      {"wait nan", "0 to 3600"},
      {"wait 2s", "0 to 3600"},
      {"press now", "takes no arguments"},
      {"quit please", "takes no arguments"},
      {"dance", "unknown command: dance"},
      {std::string("talk 555\0"
                   "0002",
                   12),
       "control characters"},
      {"talk \x1b[2J", "control characters"},
  };
  for (const auto& c : cases) {
    const auto parsed = HeadlessDriverCommand::parse(c.line);
    EXPECT_FALSE(parsed.command) << c.line;
    EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << c.line << " gave: " << parsed.error;
  }
  std::string many = "talk";
  // Each number is well formed and 33 is one more than allowed, so only the count can be the
  // reason for the refusal. The last digit runs from 0 to 9 and repeats, so duplicates are counted
  // as well.
  for (int i = 0; i < 33; ++i) many += " 555000" + std::to_string(i % 10);
  EXPECT_NE(HeadlessDriverCommand::parse(many).error.find("at most 32"), std::string::npos);
}

// --- options and output ---

TEST(HeadlessDriverOptionsTest, TakesItsOptionsAndLeavesTheRest) {
  std::vector<std::string> args = {"--home", "/h", "--mic", "in.wav", "--headless", "--speaker", "out.wav", "--marks"};
  HeadlessDriverOptions options;
  // An empty result means success. The options it knows are removed together with their values,
  // and the others, such as "--home" and its value, stay in their order.
  EXPECT_FALSE(HeadlessDriverOptions::take(args, options));
  EXPECT_EQ(args, (std::vector<std::string>{"--home", "/h", "--headless"}));
  EXPECT_EQ(options.mic, "in.wav");
  EXPECT_EQ(options.speaker, "out.wav");
  EXPECT_TRUE(options.marks);
  EXPECT_TRUE(options.usesFiles());

  // A missing value, an empty value and an option given twice.
  for (const auto& bad :
       std::vector<std::vector<std::string>>{{"--mic"}, {"--speaker", ""}, {"--mic", "a.wav", "--mic", "b.wav"}}) {
    // take() edits the list it is given, so it works on a copy and the original can still name the
    // option below.
    auto copy = bad;
    HeadlessDriverOptions o;
    const auto error = HeadlessDriverOptions::take(copy, o);
    ASSERT_TRUE(error) << bad[0];
    EXPECT_NE(error->find(bad[0]), std::string::npos);
  }
}

TEST(HeadlessDriverOutputTest, EveryEventIsOneStampedLine) {
  platform::ScopedManualClock clock;
  std::vector<std::string> lines;
  HeadlessDriverOutput out([&](std::string_view line) { lines.emplace_back(line); });
  // One byte of each kind: the newline becomes \n, other control bytes and the stray 0xff become
  // hex escapes, and valid UTF-8 passes unchanged. The backslash is doubled, so a real one cannot
  // be mistaken for an escape.
  out.event("toast", "two\nlines\tand \x01 and \xff and caf\xc3\xa9 and back\\slash");
  // A time passed in replaces the clock's and is rounded to three decimals: 1234.5678 is printed
  // as 1234.568. The event above takes the manual clock's 1000.
  out.event("sound", "doublebeep", 1234.5678);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1000.000 toast two\\nlines\\x09and \\x01 and \\xFF and caf\xc3\xa9 and back\\\\slash\n");
  EXPECT_EQ(lines[1], "1234.568 sound doublebeep\n");
}

// --- the driver ---

// Records what the driver asks of the talk button.
struct FakeClient {
  // Guards the calls, because the talk processing may run on a thread other than the test's.
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return calls;
  }
  HeadlessDriverPress::Operations operations() {
    HeadlessDriverPress::Operations ops;
    ops.getAllowSession = [] { return true; };
    ops.getMessage = [] { return std::string(); };
    // This also means that stopping the driver finds a session to end.
    ops.isInSession = [] { return true; };  // a press only holds the button
    ops.setButtonDown = [this](bool down) { add(down ? "down" : "up"); };
    ops.requestSession = [this](const std::vector<std::string>&) {
      add("request");
      return 0;
    };
    ops.startRequestedSession = [this](const std::vector<std::string>&) { add("start"); };
    ops.stopSession = [this] { add("stop"); };
    ops.waitForSessionEnd = [](double) { return true; };
    ops.forceRestart = [this] { add("restart"); };
    ops.buttonUpSound = [this] { add("beep"); };
    return ops;
  }
};

class HeadlessDriverTest : public ::testing::Test {
protected:
  HeadlessDriverTest() {
    // May be called from another thread, since a notification is written by whichever thread posts
    // it; hence the lock around the lines.
    output = std::make_shared<HeadlessDriverOutput>([this](std::string_view line) {
      std::lock_guard lock(linesMutex);
      lines.push_back(zuvo::testing::withoutStamp(line));
    });
    press = std::make_shared<HeadlessDriverPress>(client.operations(), output);
    driver = std::make_unique<HeadlessDriver>(loop, output, press, [this] { ++quits; });
  }
  // Ends the driver while every member is still alive. The quit counter its callback uses is
  // declared after it and would otherwise be gone first.
  ~HeadlessDriverTest() override { driver.reset(); }

  std::vector<std::string> events() {
    std::lock_guard lock(linesMutex);
    return lines;
  }
  // Matches a whole line without its time stamp, not a part of one.
  bool saw(const std::string& line) {
    const auto all = events();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  platform::ScopedManualClock clock;
  // The loop of the test's own thread: timers and descriptors are served only when a test runs it.
  RunLoop& loop = RunLoop::current();
  FakeClient client;
  std::mutex linesMutex;
  std::vector<std::string> lines;
  std::shared_ptr<HeadlessDriverOutput> output;
  std::shared_ptr<HeadlessDriverPress> press;
  std::unique_ptr<HeadlessDriver> driver;
  int quits = 0;
};

TEST_F(HeadlessDriverTest, CommandsRunInOrderAndWaitHoldsBackTheRest) {
  driver->start(-1);
  // The press runs within feed(); the wait then holds back release, quit and the second release,
  // which are the 3 pending commands checked below.
  driver->feed("press\nwait 2\nrelease\nquit\nrelease\n");
  EXPECT_EQ(client.taken(), (std::vector<std::string>{"down"}));
  EXPECT_EQ(driver->pendingCommands(), 3u);
  zuvo::testing::advanceAndRun(*clock, 1.9, loop);
  EXPECT_EQ(client.taken(), (std::vector<std::string>{"down"})) << "released before the wait was over";
  // 1.9 and 0.1 make up the full 2 seconds, so the commands held back run now, up to the quit.
  zuvo::testing::advanceAndRun(*clock, 0.1, loop);
  EXPECT_EQ(client.taken(), (std::vector<std::string>{"down", "up", "beep"}));
  EXPECT_EQ(quits, 1);
  // Nothing runs after quit.
  zuvo::testing::advanceAndRun(*clock, 1, loop);
  // Still "down", "up" and "beep": the release that followed quit was dropped.
  EXPECT_EQ(client.taken().size(), 3u);
  const auto all = events();
  ASSERT_GE(all.size(), 5u);
  // rfind with position 0 tests for a prefix, since the rest of the ready line is not fixed here.
  EXPECT_EQ(all[0].rfind("ready ", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.begin() + 6),
            (std::vector<std::string>{"command press", "command wait 2", "command release", "command quit", "quit"}));
}

TEST_F(HeadlessDriverTest, LinesMayComeInPiecesAndBadOnesAreRefusedWithoutStoppingTheRest) {
  driver->start(-1);
  driver->feed("pre");
  driver->feed("ss\r\nda");
  // Finishes "dance" and begins a line that passes the limit before its newline has come.
  driver->feed("nce\n" + std::string(HeadlessDriver::kMaxLineBytes + 10, 'x'));
  // The text up to the newline still belongs to the long line and is dropped with it. Reading
  // starts afresh at "release".
  driver->feed("still the long line\nrelease\n");
  const auto all = events();
  EXPECT_TRUE(saw("command press"));
  EXPECT_TRUE(saw("error unknown command: dance (try help)"));
  // A line too long is refused like a command a person could not give, not taken for a malformed one.
  EXPECT_TRUE(saw("refused: line longer than 4096 bytes; ignored"));
  EXPECT_TRUE(saw("command release"));
  EXPECT_EQ(client.taken(), (std::vector<std::string>{"down", "up", "beep"}));
  // The one error is for "dance". The rest of the long line must not show up as an unknown command
  // of its own.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& l) { return l.rfind("error", 0) == 0; }), 1);
}

TEST_F(HeadlessDriverTest, TheEndOfInputRunsTheLastLineAndTheClientRunsOn) {
  driver->start(-1);
  // Has no newline, so it is held as an unfinished line until the input ends.
  driver->feed("press");
  driver->endOfInput();
  EXPECT_EQ(client.taken(), (std::vector<std::string>{"down"}));
  EXPECT_TRUE(driver->inputClosed());
  EXPECT_TRUE(saw("input-closed the client runs on until quit or a termination signal"));
  EXPECT_EQ(quits, 0);
}

TEST_F(HeadlessDriverTest, NotificationsBecomeLinesWithTheirUserInfoUntilStop) {
  driver->start(-1);
  auto& center = platform::NotificationCenter::defaultCenter();
  platform::ValueArray destinations{platform::Value("5550002"), platform::Value("5550003")};
  center.post("SESSION_DID_START", nullptr, {{"PTTDestinationsKey", platform::Value(destinations)}});
  // Joined before going on, so the line has been written when it is looked for. The loop is not
  // run in this test, so it cannot depend on a turn of the loop.
  std::thread([&] { center.post("SIMUL_TALK_DETECTED"); }).join();  // from another thread
  center.post("ContactsNotOnZuvo", nullptr, {{"PeerRecommendationMsgKey", platform::Value("5550009 is not\non it")}});
  // Not among the names the driver observes, so it must leave no line.
  center.post("SOMETHING_ELSE");
  driver->stop();
  center.post("SESSION_DID_END");
  EXPECT_TRUE(saw("SESSION_DID_START PTTDestinationsKey=[\"5550002\",\"5550003\"]"));
  EXPECT_TRUE(saw("SIMUL_TALK_DETECTED"));
  // The newline is escaped twice: quoting the value turns it into a backslash and an n, and the
  // output then doubles that backslash.
  EXPECT_TRUE(saw("ContactsNotOnZuvo PeerRecommendationMsgKey=\"5550009 is not\\\\non it\""));
  EXPECT_FALSE(saw("SOMETHING_ELSE"));
  EXPECT_FALSE(saw("SESSION_DID_END")) << "observed after stop";
  EXPECT_EQ(client.taken(), (std::vector<std::string>{"stop"})) << "stop ends the session";
}

TEST_F(HeadlessDriverTest, ReadsAPipeOnlyWhenItIsReadable) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  driver->start(fds[0]);
  loop.runUntilIdle();  // nothing to read: the loop does not block
  EXPECT_TRUE(client.taken().empty());
  // The first command and the start of the second: only "press" may run, and "rel" has to be kept
  // until its newline arrives.
  ASSERT_EQ(write(fds[1], "press\nrel", 9), 9);
  loop.runUntilIdle();
  EXPECT_EQ(client.taken(), (std::vector<std::string>{"down"}));
  ASSERT_EQ(write(fds[1], "ease\n", 5), 5);
  // Closing the writing end is what lets the reader see the end of the input.
  close(fds[1]);
  // The last bytes and the end of the input may take separate turns of the loop. The limit makes a
  // driver that misses the end fail the checks below instead of hanging.
  for (int i = 0; i < 10 && !driver->inputClosed(); ++i) loop.runUntilIdle();
  EXPECT_EQ(client.taken(), (std::vector<std::string>{"down", "up", "beep"}));
  EXPECT_TRUE(driver->inputClosed());
  // Stops before the descriptor is closed, so the loop is no longer watching a number that the
  // system may hand out again.
  driver->stop();
  close(fds[0]);
}

TEST_F(HeadlessDriverTest, ReadsARegularFileThatCannotBeWatched) {
  zuvo::testing::TempDir dir;
  std::string script;
  for (int i = 0; i < 1000; ++i) script += "press\nrelease\n";  // more than one read
  zuvo::testing::TempDir::writeFile(dir / "script", script + "quit\n");
  const int fd = open((dir / "script").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  driver->start(fd);
  // Runs until the quit at the end of the script is reached, in at most 100 turns.
  for (int i = 0; i < 100 && quits == 0; ++i) loop.runUntilIdle();
  EXPECT_EQ(quits, 1);
  // 1000 rounds of "down", "up" and "beep" make 3000 calls, so no line was lost or run twice where
  // one read ends and the next begins.
  EXPECT_EQ(client.taken().size(), 3000u);
  driver->stop();
  close(fd);
}

}  // namespace
