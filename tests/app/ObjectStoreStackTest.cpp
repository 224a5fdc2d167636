/*
 * Tests the contacts store stack on real files in a temporary folder. The store is opened lazily:
 * nothing is on disk until a context or the coordinator is first asked for. A save on another
 * thread reaches the main context in two steps, the save itself and a merge that waits for the
 * main run loop, so tests call runUntilIdle() between saving and looking. Further tests cover a
 * damaged store, one that cannot be made, first calls that race, and a call off the main thread.
 */
#include "app/ObjectStoreStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "contacts/ContactsModel.h"
#include "platform/base/Log.h"
#include "platform/foundation/NotificationRecorder.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/TempDir.h"

namespace zuvo {
namespace {

using platform::FetchRequest;
using platform::ObjectPtr;
using platform::Predicate;
using platform::Value;

class ObjectStoreStackTest : public ::testing::Test {
protected:
  // A notification center of its own keeps the test apart from the process's default one. With
  // onFatalError set, a failed open is collected in fatal_; without it the process would exit.
  ObjectStoreStackTest() {
    options_.notificationCenter = &center_;
    options_.onFatalError = [this](const platform::StoreError& e) { fatal_.push_back(e); };
  }
  // Runs off work still queued on the process-wide main loop while center_ is alive, so that it
  // does not turn up in the next test.
  void TearDown() override { platform::RunLoop::main().runUntilIdle(); }

  std::filesystem::path documents() const { return dir_ / "Documents"; }

  // Saves a person on a thread of its own, the way the address-book import does.
  static void saveOnBackgroundThread(ObjectStoreStack& stack, std::function<void(platform::ObjectContext&)> work) {
    // The context is made, used and saved on the one thread. A failed assertion inside leaves only
    // this lambda, not the test.
    std::thread t([&] {
      auto ctx = stack.newBackgroundContext();
      ASSERT_TRUE(ctx);
      work(*ctx);
      EXPECT_TRUE(ctx->save());
    });
    // After the join the save is done, but its merge into the main context still waits for the
    // main loop.
    t.join();
  }

  // Only inserts; the caller has to save the context.
  static ObjectPtr insertPerson(platform::ObjectContext& ctx, int record, const std::string& name) {
    ObjectPtr p = ctx.insertObject(contacts_model::kPerson);
    p->setValue(contacts_model::kRecord, Value(record));
    p->setValue(contacts_model::kFullName, Value(name));
    p->setValue(contacts_model::kIsZuVOUser, Value(0));
    return p;
  }

  zuvo::testing::TempDir dir_;
  platform::NotificationCenter center_;
  ObjectStoreStack::Options options_;
  std::vector<platform::StoreError> fatal_;
};

TEST_F(ObjectStoreStackTest, FirstLaunchMakesTheStoreFileInTheDocumentsFolder) {
  ObjectStoreStack stack(documents(), options_);
  EXPECT_FALSE(std::filesystem::exists(stack.storePath()));
  auto main = stack.managedObjectContext();
  ASSERT_TRUE(main);
  EXPECT_EQ(stack.storePath(), documents() / "ZuVO.sqlite");
  EXPECT_TRUE(std::filesystem::is_regular_file(stack.storePath()));
  EXPECT_EQ(main->count(FetchRequest(std::string(contacts_model::kPerson))), 0);
  EXPECT_EQ(stack.managedObjectContext(), main);  // made once
  EXPECT_FALSE(stack.storeWasRecreated());
  EXPECT_TRUE(fatal_.empty());
}

TEST_F(ObjectStoreStackTest, BackgroundSaveReachesTheMainContextThroughTheMainLoop) {
  ObjectStoreStack stack(documents(), options_);
  // Has to come before the save, since a notice posted earlier reaches no observer.
  stack.startObservingSaves();
  auto main = stack.managedObjectContext();
  saveOnBackgroundThread(stack, [](platform::ObjectContext& ctx) { insertPerson(ctx, 1, "Ann"); });
  platform::RunLoop::main().runUntilIdle();

  auto people = main->fetch(FetchRequest(std::string(contacts_model::kPerson)));
  ASSERT_EQ(people.size(), 1u);
  // The object itself is held, so the later check shows that the merge refreshes it in place,
  // without a new fetch.
  ObjectPtr ann = people[0];

  // A contacts screen holds `ann` while the import renames her and adds someone.
  platform::NotificationRecorder changed({std::string(platform::kObjectContextObjectsDidChangeNotification)}, center_);
  // The recorder was made after the first merge and so hears only of this one. One save with a
  // rename and an insert must give one notice that lists one updated and one inserted object.
  saveOnBackgroundThread(stack, [](platform::ObjectContext& ctx) {
    auto all = ctx.fetch(FetchRequest(std::string(contacts_model::kPerson)));
    all[0]->setValue(contacts_model::kFullName, Value("Ann Lee"));
    insertPerson(ctx, 2, "Bob");
  });
  EXPECT_EQ(ann->text(contacts_model::kFullName), "Ann");  // not merged yet: nothing ran on the main loop
  EXPECT_EQ(changed.count(platform::kObjectContextObjectsDidChangeNotification), 0u);

  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(ann->text(contacts_model::kFullName), "Ann Lee");
  ASSERT_EQ(changed.count(platform::kObjectContextObjectsDidChangeNotification), 1u);
  auto merged =
      platform::SaveChanges::fromUserInfo(changed.last(platform::kObjectContextObjectsDidChangeNotification)->userInfo);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->inserted.size(), 1u);
  // Compared by id, because the importing context had its own object for the same row.
  EXPECT_EQ(merged->updated, std::vector<platform::ObjectId>{ann->objectId()});
}

TEST_F(ObjectStoreStackTest, SaveBeforeAnyMainContextIsNotMergedAndMakesNone) {
  ObjectStoreStack stack(documents(), options_);
  stack.startObservingSaves();
  // When this save is announced there is no main context to merge into, and the observer must not
  // make one for it.
  saveOnBackgroundThread(stack, [](platform::ObjectContext& ctx) { insertPerson(ctx, 1, "Ann"); });
  platform::RunLoop::main().runUntilIdle();
  // existingManagedObjectContext() looks without making; managedObjectContext() here would create
  // the very thing the test says is absent.
  EXPECT_EQ(stack.existingManagedObjectContext(), nullptr);
  // The saved rows are there for the main context once it is made.
  EXPECT_EQ(stack.managedObjectContext()->count(FetchRequest(std::string(contacts_model::kPerson))), 1);
}

TEST_F(ObjectStoreStackTest, MainContextsOwnSaveIsMergedBackHarmlessly) {
  ObjectStoreStack stack(documents(), options_);
  stack.startObservingSaves();
  auto main = stack.managedObjectContext();
  ObjectPtr p = insertPerson(*main, 1, "Ann");
  // The main context's save is announced like any other and so comes back to it. The merge must
  // keep p valid, leave no unsaved changes and not count the row twice.
  ASSERT_TRUE(main->save());
  platform::RunLoop::main().runUntilIdle();
  EXPECT_TRUE(p->isValid());
  EXPECT_EQ(p->text(contacts_model::kFullName), "Ann");
  EXPECT_FALSE(main->hasChanges());
  EXPECT_EQ(main->count(FetchRequest(std::string(contacts_model::kPerson))), 1);
}

TEST_F(ObjectStoreStackTest, DamagedStoreIsRecreatedAndReportedOnce) {
  std::filesystem::create_directories(documents());
  // The file exists but holds one byte repeated, so opening it fails; that is a different path
  // from a missing file, which is simply made.
  zuvo::testing::TempDir::writeFile(documents() / "ZuVO.sqlite", std::string(4096, '\xAB'));
  ObjectStoreStack stack(documents(), options_);
  int reported = 0;
  stack.setStoreRecreatedHandler([&] { ++reported; });
  EXPECT_EQ(reported, 0);  // nothing opened yet
  auto main = stack.managedObjectContext();
  ASSERT_TRUE(main);
  EXPECT_TRUE(stack.storeWasRecreated());
  EXPECT_EQ(reported, 1);
  // Asking again returns the coordinator already open and must not report a second time.
  stack.persistentStoreCoordinator();
  EXPECT_EQ(reported, 1);
  EXPECT_TRUE(fatal_.empty());
  // The new store has to take a save, not merely open.
  insertPerson(*main, 1, "Ann");
  EXPECT_TRUE(main->save());

  // A handler installed after the fact hears of it at once.
  int late = 0;
  stack.setStoreRecreatedHandler([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST_F(ObjectStoreStackTest, ConcurrentFirstCallsGetOneCoordinator) {
  ObjectStoreStack stack(documents(), options_);
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  // One slot per thread, sized beforehand, so the threads write without a lock; the slots are read
  // only after the joins.
  std::vector<std::shared_ptr<platform::PersistentStoreCoordinator>> got(kThreads);
  std::vector<std::thread> threads;
  platform::LogCapture log;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread reports ready and then spins until go, so that the first calls fall as close
    // together as possible.
    threads.emplace_back([&, i] {
      ++ready;
      while (!go) std::this_thread::yield();
      got[i] = stack.persistentStoreCoordinator();
    });
  }
  // Waits about two seconds at least before giving up on late threads, then goes on regardless, so
  // a slow start cannot hang the test.
  for (int i = 0; i < 2000 && ready < kThreads; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  go = true;
  auto main = stack.managedObjectContext();  // the main thread asks at the same time
  for (auto& t : threads) t.join();
  ASSERT_TRUE(main);
  for (const auto& c : got) EXPECT_EQ(c, main->coordinator());
  size_t made = 0;
  for (const auto& e : log.entries())
    if (e.text.find("made a new store") != std::string::npos) ++made;
  // Equal pointers alone would not show a store that was made and then thrown away, so the log
  // lines are counted too.
  EXPECT_EQ(made, 1u);
}

TEST_F(ObjectStoreStackTest, StoreThatCannotBeMadeIsLoggedAndReportedFatal) {
  // The documents "folder" is a file, so nothing can be made inside it.
  zuvo::testing::TempDir::writeFile(documents(), "in the way");
  platform::LogCapture log;
  ObjectStoreStack stack(documents(), options_);
  EXPECT_EQ(stack.persistentStoreCoordinator(), nullptr);
  EXPECT_EQ(stack.managedObjectContext(), nullptr);
  // Two calls were made but one error came: the failure is remembered, and the second call returns
  // null without a new try.
  EXPECT_EQ(fatal_.size(), 1u);  // tried once, not again
  EXPECT_TRUE(log.contains("Unresolved error "));
  // Unlike a damaged store file, what stands in the folder's place must not be deleted or
  // overwritten.
  EXPECT_TRUE(zuvo::testing::TempDir::readFile(documents()) == "in the way");
}

// Without a handler of its own (the client), a store that cannot be made ends the process with a
// message and exit status 1, not an abort.
TEST(ObjectStoreStackDeathTest, StoreThatCannotBeMadeEndsTheProcessWithAMessage) {
  // In this style the child runs the test program anew instead of going on from a bare fork, so
  // threads in the parent do not matter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child ends at once, without unwinding: a folder it made would be left behind, so its
  // documents "folder" is a file that is there already.
  EXPECT_EXIT(
      {
        ObjectStoreStack stack("/dev/null");
        stack.persistentStoreCoordinator();
      },
      ::testing::ExitedWithCode(1), "zuvo: cannot open or create the contacts store .*ZuVO.sqlite");
}

TEST_F(ObjectStoreStackTest, MainContextIsRefusedOffTheMainThread) {
  ObjectStoreStack stack(documents(), options_);
  std::shared_ptr<platform::ObjectContext> offMain;
  // offMain is null from the start, so this flag is what shows that the call really returned.
  bool asked = false;
  std::thread t([&] {
    offMain = stack.managedObjectContext();
    asked = true;
  });
  t.join();
  EXPECT_TRUE(asked);
  EXPECT_EQ(offMain, nullptr);
  EXPECT_EQ(stack.existingManagedObjectContext(), nullptr);
}

}  // namespace
}  // namespace zuvo
