/*
 * Tests the preferences store as a typed map in memory that is bound to a JSON file by open.
 * Setters change memory only; synchronize, close, destruction and opening another file write the
 * changes out. Most checks therefore open a second store on the same path to see what really
 * reached the disk. The failure tests separate three cases: a write that fails, content that is
 * damaged and set aside, and a file that cannot be read and is left in place.
 */
#include "platform/foundation/Preferences.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/ValueJson.h"
#include "tests/support/TempDir.h"

using namespace zuvo::platform;
using zuvo::testing::TempDir;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
  // Sorted because a directory is listed in no particular order.
  std::vector<std::string> filesInDir() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  // Built from dir, which must be declared first because members are initialised in the order of
  // their declaration.
  std::filesystem::path file = dir / "preferences.json";
};

}  // namespace

TEST_F(PreferencesTest, AbsentIsDistinctFromFalseZeroAndWrongType) {
  Preferences prefs;
  ASSERT_TRUE(prefs.open(file));  // no file yet: a fresh, empty store
  EXPECT_FALSE(prefs.boolForKey("phoneNumberVerified").has_value());
  prefs.setBool("phoneNumberVerified", false);
  // Zero and false are stored values like any other; only a key that is not there, or has another
  // type, reads as empty.
  prefs.setInteger("pendingSMSConfirmationRetryPref", 0);
  ASSERT_TRUE(prefs.boolForKey("phoneNumberVerified").has_value());
  EXPECT_EQ(prefs.boolForKey("phoneNumberVerified"), false);
  EXPECT_EQ(prefs.integerForKey("pendingSMSConfirmationRetryPref"), 0);
  // A value of another type reads as absent through the typed getters, but is still there.
  EXPECT_FALSE(prefs.boolForKey("pendingSMSConfirmationRetryPref").has_value());
  EXPECT_FALSE(prefs.stringForKey("phoneNumberVerified").has_value());
  EXPECT_TRUE(prefs.contains("pendingSMSConfirmationRetryPref"));

  prefs.remove("phoneNumberVerified");
  EXPECT_FALSE(prefs.boolForKey("phoneNumberVerified").has_value());
  prefs.setObject("pendingSMSConfirmationRetryPref", Value());  // null removes
  EXPECT_FALSE(prefs.contains("pendingSMSConfirmationRetryPref"));
}

TEST_F(PreferencesTest, EveryTypeSurvivesSynchronizeAndReopen) {
  // The quarter second is exact in binary, so equality after reopening shows that the fraction of
  // a date is kept.
  const Date contact{1767225600.25};
  const ValueDict favourites{{"list", Value::array({"us#5551234", "gb#7700900"})},
                             {"nested", Value::dict({{"depth", Value(2)}, {"when", Value(Date{5})}})}};
  {
    Preferences prefs;
    prefs.open(file);
    prefs.setBool("vibratepref", true);
    prefs.setBool("donotdisturbpref", false);
    prefs.setInteger("pendingSMSConfirmationRetryPref", 5);
    // The value -(2^53 + 1) does not fit a double, so it comes back right only if integers are not
    // read as floating point.
    prefs.setInteger("big", -9007199254740993LL);
    prefs.setDouble("ratio", 0.1);
    prefs.setString("myFirstName", "Zo\xC3\xAB \"quoted\"");
    prefs.setDate("ServerContactTimePref", contact);
    // Integer, text and bytes in one array: bytes must keep their type although JSON has none for
    // them.
    prefs.setArray("savedfavtype", {Value(1), Value("two"), Value(Bytes{0, 255})});
    prefs.setDictionary("savedfavlist", favourites);
    ASSERT_TRUE(prefs.synchronize());
  }
  Preferences again;
  ASSERT_TRUE(again.open(file));
  EXPECT_EQ(again.boolForKey("vibratepref"), true);
  EXPECT_EQ(again.boolForKey("donotdisturbpref"), false);
  EXPECT_EQ(again.integerForKey("pendingSMSConfirmationRetryPref"), 5);
  EXPECT_EQ(again.integerForKey("big"), -9007199254740993LL);
  EXPECT_EQ(again.doubleForKey("ratio"), 0.1);
  EXPECT_EQ(again.stringForKey("myFirstName"), "Zo\xC3\xAB \"quoted\"");
  EXPECT_EQ(again.dateForKey("ServerContactTimePref"), contact);
  EXPECT_FALSE(again.doubleForKey("ServerContactTimePref").has_value());  // a date is not a number
  EXPECT_EQ(again.arrayForKey("savedfavtype"), (ValueArray{Value(1), Value("two"), Value(Bytes{0, 255})}));
  EXPECT_EQ(again.dictionaryForKey("savedfavlist"), favourites);
  EXPECT_EQ(again.dictionaryRepresentation().size(), 9u);
}

TEST_F(PreferencesTest, SettersWriteOnlyOnSynchronizeOrClose) {
  Preferences prefs;
  prefs.open(file);
  prefs.setString("myPhoneNumber", "5551234");
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(prefs.synchronize());
  EXPECT_TRUE(std::filesystem::exists(file));

  prefs.setString("myPhoneNumber", "5559876");
  EXPECT_NE(TempDir::readFile(file).find("5551234"), std::string::npos);  // not yet written
  // Closing writes the pending value and then empties the store, so the key is gone from memory
  // but present in the file.
  prefs.close();
  EXPECT_FALSE(prefs.isOpen());
  EXPECT_FALSE(prefs.contains("myPhoneNumber"));
  EXPECT_NE(TempDir::readFile(file).find("5559876"), std::string::npos);

  {
    Preferences scoped;
    scoped.open(file);
    scoped.setBool("FinishedFirstStartPref", true);
  }  // destruction writes
  Preferences check;
  check.open(file);
  EXPECT_EQ(check.boolForKey("FinishedFirstStartPref"), true);
  EXPECT_EQ(check.stringForKey("myPhoneNumber"), "5559876");
}

TEST_F(PreferencesTest, WithoutAFileTheStoreIsMemoryOnly) {
  Preferences prefs;
  // No file was opened, so setters and getters work on memory alone, and synchronize answers false
  // because there is nowhere to write.
  prefs.setBool("k", true);
  EXPECT_EQ(prefs.boolForKey("k"), true);
  EXPECT_FALSE(prefs.synchronize());
}

TEST_F(PreferencesTest, AtomicWriteLeavesOnlyTheFileAndIsValidJson) {
  Preferences prefs;
  prefs.open(file);
  // Each round replaces the file of the round before; the last one leaves n at 4.
  for (int i = 0; i < 5; ++i) {
    prefs.setInteger("n", i);
    ASSERT_TRUE(prefs.synchronize());
  }
  EXPECT_EQ(filesInDir(), (std::vector<std::string>{"preferences.json"}));
  auto parsed = parseJsonValue(TempDir::readFile(file));
  ASSERT_TRUE(parsed && parsed->isDict());
  EXPECT_EQ(parsed->find("n")->asInt(), 4);
  // The file may hold secrets: only the owner may read it.
  const auto perms = std::filesystem::status(file).permissions();
  // Keeps only the bits for group and others, all of which must be clear.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

TEST_F(PreferencesTest, FailedWriteReportsFalseAndLeavesNoTemporaryFile) {
  Preferences prefs;
  prefs.open(file);
  prefs.setBool("k", true);
  // A folder where the file should go makes the final rename fail.
  std::filesystem::create_directories(file / "blocker");
  LogCapture log;
  EXPECT_FALSE(prefs.synchronize());
  // The one entry is the blocking folder itself, so the temporary file of the failed write has
  // been removed.
  EXPECT_EQ(filesInDir(), (std::vector<std::string>{"preferences.json"}));
  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_TRUE(log.contains("cannot write"));
  // Still unsaved: a later synchronize tries again and succeeds once the way is clear.
  std::filesystem::remove_all(file);
  EXPECT_TRUE(prefs.synchronize());
  Preferences check;
  check.open(file);
  EXPECT_EQ(check.boolForKey("k"), true);
}

TEST_F(PreferencesTest, DamagedFileIsMovedAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* what;
    std::string content;
  };
  // Damage means more than text that fails to parse: an array or a number is valid JSON, but the
  // root has to be a dictionary. The binary case builds its zero byte separately, because a string
  // literal would end there.
  const Case cases[] = {
      {"not JSON", "{\"pendingSMSConfirmationTransactionIdPref\": \"secret-transaction-id\""},
      {"an array", "[\"secret-transaction-id\"]"},
      {"a number", "42"},
      {"empty", ""},
      {"binary", std::string(1, '\0') + "\xff\xfe secret-transaction-id"},
  };
  // A fixed time makes the name of the file set aside predictable.
  ScopedManualClock clock(1767225600.0);  // 2026-01-01T00:00:00Z
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the folder between cases. A file set aside earlier at the same fixed time would
    // already hold the expected name.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
    TempDir::writeFile(file, c.content);
    LogCapture log;
    Preferences prefs;
    // False reports the damage, yet the store is open and bound to the path, as the later save
    // shows.
    EXPECT_FALSE(prefs.open(file));
    EXPECT_TRUE(prefs.dictionaryRepresentation().empty());
    EXPECT_TRUE(prefs.isOpen());
    EXPECT_FALSE(std::filesystem::exists(file));
    const auto aside = dir / "preferences.json.damaged-20260101T000000Z";
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(TempDir::readFile(aside), c.content);  // kept whole for inspection
    EXPECT_TRUE(log.contains("damaged"));
    EXPECT_FALSE(log.contains("secret-transaction-id"));  // values never reach the log

    // The store works on and writes a fresh file.
    prefs.setBool("k", true);
    EXPECT_TRUE(prefs.synchronize());
    EXPECT_TRUE(parseJsonValue(TempDir::readFile(file)).has_value());
  }
}

TEST_F(PreferencesTest, SecondDamagedFileDoesNotOverwriteTheFirst) {
  ScopedManualClock clock(1767225600.0);
  TempDir::writeFile(file, "first damage");
  {
    Preferences p;
    p.open(file);
  }
  TempDir::writeFile(file, "second damage");
  {
    // The clock has not moved, so the name with the time stamp is taken and the second file gets
    // "-1" after it.
    Preferences p;
    p.open(file);
  }
  EXPECT_EQ(TempDir::readFile(dir / "preferences.json.damaged-20260101T000000Z"), "first damage");
  EXPECT_EQ(TempDir::readFile(dir / "preferences.json.damaged-20260101T000000Z-1"), "second damage");
}

// A file that is there but cannot be read is not damaged content: nothing is opened (so no later
// save can replace it), it stays where it is with what it holds, and the result says so.
TEST_F(PreferencesTest, UnreadableFileIsLeftAloneAndNothingIsOpened) {
  std::filesystem::create_directory(file);  // read() fails with EISDIR, whoever runs the test
  TempDir::writeFile(file / "inside", "kept");
  LogCapture log;
  Preferences prefs;
  // openFile tells the failures apart, where open gives only true or false.
  EXPECT_EQ(prefs.openFile(file), Preferences::OpenResult::Unreadable);
  EXPECT_FALSE(prefs.isOpen());
  // The store accepts the value in memory, but without an opened file the synchronize below must
  // not touch the path.
  prefs.setBool("k", true);
  EXPECT_FALSE(prefs.synchronize());
  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_EQ(TempDir::readFile(file / "inside"), "kept");
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"preferences.json"});  // nothing set aside
  EXPECT_TRUE(log.contains("cannot read the preferences file"));

  std::filesystem::remove_all(file);
  if (::geteuid() != 0) {  // permissions do not bind the superuser
    TempDir::writeFile(file, "{\"myPhoneNumber\": \"5551234\"}");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    Preferences locked;
    EXPECT_EQ(locked.openFile(file), Preferences::OpenResult::Unreadable);
    // Access is given back so that the test itself can read the file and compare its content.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(TempDir::readFile(file), "{\"myPhoneNumber\": \"5551234\"}");
  }
}

TEST_F(PreferencesTest, OpenWritesTheUnsavedStoreBeforeSwitchingFiles) {
  const auto other = dir / "other.json";
  Preferences prefs;
  prefs.open(file);
  prefs.setString("myCountryCode", "us");
  // The pending country code belongs to the first file and is saved there; the store then holds
  // only what the new file has, which is nothing.
  prefs.open(other);
  EXPECT_FALSE(prefs.contains("myCountryCode"));
  Preferences check;
  check.open(file);
  EXPECT_EQ(check.stringForKey("myCountryCode"), "us");
}

TEST_F(PreferencesTest, ConcurrentSettersAndSynchronizeLoseNothing) {
  constexpr int kThreads = 8, kKeys = 200;
  Preferences prefs;
  prefs.open(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kKeys; ++i) {
        // The thread number is part of the key, so no two threads write the same one and the
        // expected total is exactly 8 * 200 = 1600.
        prefs.setInteger("k" + std::to_string(t) + "_" + std::to_string(i), i);
        // True for i = 0, 50, 100 and 150, so saves from several threads overlap with setters and
        // with each other.
        if (i % 50 == 0) prefs.synchronize();
        (void)prefs.integerForKey("k0_0");
      }
    });
  }
  for (auto& th : threads) th.join();
  // Picks up the keys set after the last save inside the threads. It runs after the joins, so no
  // setter can still be active.
  ASSERT_TRUE(prefs.synchronize());
  Preferences check;
  check.open(file);
  EXPECT_EQ(check.dictionaryRepresentation().size(), static_cast<size_t>(kThreads * kKeys));
  EXPECT_EQ(check.integerForKey("k7_199"), 199);
  // The overlapping saves must not leave temporaries behind either.
  EXPECT_EQ(filesInDir(), (std::vector<std::string>{"preferences.json"}));
}
