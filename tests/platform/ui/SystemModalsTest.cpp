// The image picker, the people picker, the SMS composer and the movie player, driven as a user would,
// plus the progress overlay's per-view count.

#include <gmock/gmock.h>

#include "platform/foundation/NotificationRecorder.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/MoviePlayerController.h"
#include "platform/ui/PeoplePickerNavigationController.h"
#include "platform/ui/ProgressHud.h"
#include "platform/ui/SmsOutbox.h"
#include "tests/platform/ui/UiTestFixture.h"
#include "tests/support/TempDir.h"

namespace zuvo::platform::ui::testing {
namespace {

using ::testing::ElementsAre;

// Plays the delegate of every modal in these tests and logs what it is told. A finished or
// cancelled image picker and a finished composer are dismissed here; a refused file and the people
// picker's calls are only logged, so those screens stay up and the test can go on using them.
class Opener : public ViewController,
               public ImagePickerControllerDelegate,
               public PeoplePickerDelegate,
               public MessageComposeDelegate {
public:
  std::vector<PickedMediaInfo> picked;
  std::vector<std::pair<std::string, PickRefusal>> refused;  // file names
  int cancels = 0;
  // People, entries and the cancel share one list, so a test checks their order across the
  // different callbacks as well as their number.
  std::vector<std::string> people;
  std::vector<MessageComposeResult> results;
  int entriesFor = 2;  // continue to the entries when a person has at least this many numbers

  void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&, const PickedMediaInfo& i) override {
    picked.push_back(i);
    dismissModalViewController(false);
  }
  void imagePickerControllerDidCancel(ImagePickerController&) override {
    ++cancels;
    dismissModalViewController(false);
  }
  void imagePickerControllerDidRefuseFile(ImagePickerController&, const std::filesystem::path& file,
                                          PickRefusal why) override {
    // Only the file name is kept, without the temporary folder, so cases can compare it with a
    // plain literal.
    refused.emplace_back(file.filename().string(), why);
  }
  bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(PeoplePickerNavigationController&,
                                                                          const PickerPerson& p) override {
    people.push_back("person " + p.displayName());
    // True lets the picker go on to the person's entries, false keeps it on the list. With
    // entriesFor at 2, Ann with one number gives false and Bob with two gives true; his e-mail
    // address does not count.
    return static_cast<int>(p.phoneNumbers().size()) >= entriesFor;
  }
  bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(PeoplePickerNavigationController&,
                                                                          const PickerPerson& p, PersonProperty prop,
                                                                          int id) override {
    // The id has to be one of this person's entries, since the result is dereferenced unchecked.
    people.push_back("entry " + p.entry(id)->value + (prop == PersonProperty::Phone ? " phone" : " other"));
    return false;
  }
  void peoplePickerNavigationControllerDidCancel(PeoplePickerNavigationController&) override {
    people.push_back("cancel");
  }
  void messageComposeViewControllerDidFinishWithResult(MessageComposeViewController&, MessageComposeResult r) override {
    results.push_back(r);
    // Unlike the image picker's dismissals this one is animated, so tests move time on before they
    // present the next composer.
    dismissModalViewController(true);
  }
};

class SystemModalsTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    window->setRootViewController(NavigationController::create(opener));
  }
  std::shared_ptr<Opener> opener = std::make_shared<Opener>();
  zuvo::testing::TempDir dir;
};

TEST_F(SystemModalsTest, ImagePickerHandsOverPickedImagesAndMoviesOfTheKindsItOffers) {
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::SavedPhotosAlbum));
  ASSERT_TRUE(Image::solid(40, 30, Color::red()).writePng(dir / "photo.png"));
  zuvo::testing::TempDir::writeFile(dir / "clip.mov", "not really a movie");
  zuvo::testing::TempDir::writeFile(dir / "fake.png", "not a png at all");

  auto picker = ImagePickerController::create();
  picker->setSourceType(ImagePickerSourceType::SavedPhotosAlbum);
  // Only images are offered, so the movie below is turned down for its kind, although the file
  // exists.
  picker->setMediaTypes({kMediaTypeImage});
  picker->setDelegate(opener);
  opener->presentModalViewController(picker, true);
  EXPECT_FALSE(driver.pickMovie(dir / "clip.mov")) << "movies were not offered";
  // The name ends in .png but the bytes do not decode: the contents decide, not the extension. The
  // picker survives both refusals, and the same one then takes photo.png.
  EXPECT_FALSE(driver.pickImage(dir / "fake.png")) << "an unreadable image is refused";
  ASSERT_TRUE(driver.pickImage(dir / "photo.png")) << driver.lastRefusal();
  ASSERT_EQ(opener->picked.size(), 1u);
  EXPECT_EQ(opener->picked[0].mediaType, kMediaTypeImage);
  ASSERT_TRUE(opener->picked[0].originalImage.has_value());
  EXPECT_EQ(opener->picked[0].originalImage->size(), (Size{40, 30}));
  EXPECT_EQ(driver.presentedModal(), nullptr);

  auto movies = ImagePickerController::create();
  movies->setMediaTypes(ImagePickerController::availableMediaTypesForSourceType(ImagePickerSourceType::PhotoLibrary));
  movies->setDelegate(opener);
  opener->presentModalViewController(movies, false);
  // No movie opener is set in this test, and a file whose bytes are no movie is accepted. The next
  // test sets an opener and expects such files to be refused.
  ASSERT_TRUE(driver.pickMovie(dir / "clip.mov"));
  // Index 1, because the photo from the first picker is still at 0.
  EXPECT_EQ(opener->picked[1].mediaType, kMediaTypeMovie);
  EXPECT_EQ(opener->picked[1].mediaPath, dir / "clip.mov");

  auto third = ImagePickerController::create();
  third->setDelegate(opener);
  opener->presentModalViewController(third, false);
  ASSERT_TRUE(driver.cancelPicker());
  EXPECT_EQ(opener->cancels, 1);
}

// A movie reader that knows two files: one with a picture, one cut short before its first frame.
class FakeMovie : public MovieSource {
public:
  explicit FakeMovie(bool picture) : picture_(picture) {}
  double durationSeconds() const override { return 1; }
  // An empty result stands for a file that opens but has no frame to show, which the picker has to
  // treat as unreadable.
  std::optional<Image> frameAt(double) override {
    return picture_ ? std::optional<Image>(Image::solid(4, 4, Color::red())) : std::nullopt;
  }
  void restart() override {}

private:
  bool picture_;
};

TEST_F(SystemModalsTest, ImagePickerRefusesWhatItCannotHandOverTellsItsDelegateWhyAndStays) {
  // The movie opener is set on the class and would reach into later tests. A destructor removes it
  // even when a failing ASSERT returns from the test early.
  struct RemoveOpener {
    ~RemoveOpener() { MoviePlayerController::setMovieOpener({}); }
  } removeOpener;
  // Tells files apart by name alone, since their bytes are all the same filler. Null means the
  // file is no movie; cut.mp4 gets a source, but one without a picture.
  MoviePlayerController::setMovieOpener([](const std::filesystem::path& file) -> std::shared_ptr<MovieSource> {
    if (file.filename() == "clip.mov") return std::make_shared<FakeMovie>(true);
    if (file.filename() == "cut.mp4") return std::make_shared<FakeMovie>(false);
    return nullptr;
  });
  for (const char* name : {"clip.mov", "cut.mp4", "holiday.heic", "anim.gif", "notes.mov"}) {
    zuvo::testing::TempDir::writeFile(dir / name, std::string(100, 'x'));
  }
  // The opener does not know this name and would give null, which leads to Unreadable. The case
  // expects TooLarge, so the size has to be judged before the file is opened.
  zuvo::testing::TempDir::writeFile(dir / "long.mov", std::string(101, 'x'));
  auto picker = ImagePickerController::create();
  picker->setMediaTypes(ImagePickerController::availableMediaTypesForSourceType(ImagePickerSourceType::PhotoLibrary));
  // Equal to the size of the ordinary files, so clip.mov sits exactly on the limit and long.mov
  // one byte over it.
  picker->setMaximumMovieBytes(100);
  picker->setDelegate(opener);
  opener->presentModalViewController(picker, false);

  struct Case {
    const char* file;
    bool movie;
    PickRefusal why;
  };
  const Case cases[] = {
      {"holiday.heic", false, PickRefusal::Unreadable},  // a format the decoders do not read
      {"anim.gif", false, PickRefusal::Unreadable},
      {"cut.mp4", true, PickRefusal::Unreadable},    // opens, but shows no picture
      {"notes.mov", true, PickRefusal::Unreadable},  // not a movie at all
      {"missing.mov", true, PickRefusal::Unreadable},
      {"long.mov", true, PickRefusal::TooLarge},  // one byte over the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Emptied for each case, so the size of 1 below means this file was refused exactly once.
    opener->refused.clear();
    EXPECT_FALSE(c.movie ? driver.pickMovie(dir / c.file) : driver.pickImage(dir / c.file));
    ASSERT_EQ(opener->refused.size(), 1u);
    EXPECT_EQ(opener->refused[0].first, c.file);
    EXPECT_EQ(opener->refused[0].second, c.why);
    // The cases share one picker, so each of them also depends on the refusal before it having
    // left the picker up.
    EXPECT_EQ(driver.presentedModal(), picker.get()) << "the picker stays for another choice";
  }
  EXPECT_TRUE(opener->picked.empty());
  opener->refused.clear();
  // 100 bytes against a limit of 100: the limit itself is still allowed.
  ASSERT_TRUE(driver.pickMovie(dir / "clip.mov")) << "a movie of the limit's size with a picture";
  EXPECT_TRUE(opener->refused.empty());
  ASSERT_EQ(opener->picked.size(), 1u);
  EXPECT_EQ(opener->picked[0].mediaPath, dir / "clip.mov");
}

TEST_F(SystemModalsTest, PeoplePickerAsksBeforeShowingAPersonsEntries) {
  // The number after the property is the entry's id, which choosePersonEntry takes. Bob's ids run
  // on across the kinds: phones 0 and 1, e-mail 2.
  PickerPerson ann{1, "Ann", "Lee", {{PersonProperty::Phone, 0, "mobile", "555-0100"}}};
  PickerPerson bob{2,
                   "Bob",
                   "",
                   {{PersonProperty::Phone, 0, "home", "555-0200"},
                    {PersonProperty::Phone, 1, "mobile", "555-0201"},
                    {PersonProperty::Email, 2, "work", "bob@example.org"}}};
  auto picker = PeoplePickerNavigationController::create(
      std::make_shared<StaticPeopleSource>(std::vector<PickerPerson>{ann, bob}));
  picker->setPeoplePickerDelegate(opener);
  opener->presentModalViewController(picker, false);
  // Nobody has this id. The delegate is not told either, as the final list has nothing for it.
  EXPECT_FALSE(driver.choosePerson(99));
  ASSERT_TRUE(driver.choosePerson(1));
  EXPECT_EQ(picker->viewControllers().size(), 1u) << "one number: the delegate took it";
  ASSERT_TRUE(driver.choosePerson(2));
  // The list plus Bob's entries, pushed because the delegate answered true.
  EXPECT_EQ(picker->viewControllers().size(), 2u);
  // The delegate answers false for an entry but does not dismiss, so Bob's entries stay up and a
  // second one can be chosen.
  ASSERT_TRUE(driver.choosePersonEntry(2));
  ASSERT_TRUE(driver.choosePersonEntry(1));
  ASSERT_TRUE(driver.cancelPeoplePicker());
  // Bob has an empty last name, and his display name is expected without a trailing space.
  EXPECT_THAT(opener->people, ElementsAre("person Ann Lee", "person Bob", "entry bob@example.org other",
                                          "entry 555-0201 phone", "cancel"));
}

TEST_F(SystemModalsTest, ComposerHandsTheSentTextToTheOutboxAndFinishesOnce) {
  auto outbox = std::make_shared<RecordingSmsOutbox>();
  // The current outbox is shared by the whole process, so the test sets it back to null at its
  // end.
  SmsOutbox::setCurrent(outbox);
  ASSERT_TRUE(MessageComposeViewController::canSendText());
  auto composer = MessageComposeViewController::create();
  composer->setRecipients({"5550100", "5550200"});
  composer->setBody("Check out ZuVO");
  composer->setMessageComposeDelegate(opener);
  opener->presentModalViewController(composer, true);
  ASSERT_TRUE(driver.sendComposedText());
  ASSERT_EQ(outbox->sent().size(), 1u);
  EXPECT_THAT(outbox->sent()[0].recipients, ElementsAre("5550100", "5550200"));
  EXPECT_EQ(outbox->sent()[0].body, "Check out ZuVO");
  EXPECT_THAT(opener->results, ElementsAre(MessageComposeResult::Sent));
  // Sent is still the only result before Failed in the later check, so this second call reported
  // nothing to the delegate.
  EXPECT_FALSE(composer->userSend()) << "a composer finishes once";

  outbox->setAccept(false);
  auto failing = MessageComposeViewController::create();
  failing->setRecipients({"5550100"});
  failing->setMessageComposeDelegate(opener);
  // Lets the animated dismissal of the first composer run before another one is presented.
  advance(1);
  opener->presentModalViewController(failing, false);
  ASSERT_TRUE(driver.sendComposedText());
  // The results were not cleared, so this shows one outcome for each composer, in order.
  EXPECT_THAT(opener->results, ElementsAre(MessageComposeResult::Sent, MessageComposeResult::Failed));
  SmsOutbox::setCurrent(nullptr);
}

TEST_F(SystemModalsTest, ComposerReportsTheOutcomeOnlyOnceTheOutboxAnswers) {
  auto outbox = std::make_shared<RecordingSmsOutbox>();
  // The outbox now keeps its answer back until answerHeld, which opens up the time between Send
  // and the outcome for checking.
  outbox->setHoldAnswers(true);
  SmsOutbox::setCurrent(outbox);
  for (const bool taken : {true, false}) {
    auto composer = MessageComposeViewController::create();
    composer->setRecipients({"5550100"});
    composer->setMessageComposeDelegate(opener);
    // Each round starts empty, so a result seen before the answer could only come from this
    // composer.
    opener->results.clear();
    opener->presentModalViewController(composer, false);
    ASSERT_TRUE(driver.sendComposedText());
    EXPECT_TRUE(opener->results.empty()) << "nothing is reported before the outbox answers";
    EXPECT_TRUE(composer->isSending());
    EXPECT_FALSE(composer->userSend()) << "a second Send while the first is on its way";
    EXPECT_FALSE(composer->userCancel()) << "no Cancel once the text is on its way";
    // Still one after the second Send, so that call never reached the outbox.
    ASSERT_EQ(outbox->heldAnswers(), 1u);
    // The outcome is expected straight after this call, with no turn of the run loop between.
    outbox->answerHeld(taken);
    EXPECT_THAT(opener->results, ElementsAre(taken ? MessageComposeResult::Sent : MessageComposeResult::Failed));
    EXPECT_TRUE(composer->isFinished());
    advance(1);
  }
  SmsOutbox::setCurrent(nullptr);
}

TEST_F(SystemModalsTest, MoviePlayerReportsPlayableFilesAndFailsUnreadableOnes) {
  NotificationRecorder notes({kMoviePlayerLoadStateDidChangeNotification, kMoviePlayerPlaybackDidFinishNotification,
                              kMoviePlayerDidExitFullscreenNotification});
  zuvo::testing::TempDir::writeFile(dir / "ok.mov", "movie bytes");
  auto good = MoviePlayerController::create(dir / "ok.mov");
  auto bad = MoviePlayerController::create(dir / "missing.mov");
  // Preparing only schedules the read: neither file, not even the missing one, reports anything
  // until the run loop turns.
  good->prepareToPlay();
  bad->prepareToPlay();
  EXPECT_EQ(notes.notifications().size(), 0u) << "the file is read on the next turn";
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(good->loadState(), MovieLoadState::Playable);
  // Exactly one finish, and its object is the missing movie. The readable one changes its load
  // state without finishing.
  ASSERT_EQ(notes.count(kMoviePlayerPlaybackDidFinishNotification), 1u);
  auto finish = notes.last(kMoviePlayerPlaybackDidFinishNotification);
  EXPECT_EQ(finish->object, bad.get());
  // The reason is 1 for a file that cannot be read and 2 further down, where the user taps Done.
  EXPECT_EQ(finish->info(kMoviePlayerPlaybackDidFinishReasonKey)->asInt(), 1);

  opener->view().addSubview(good->viewPtr());
  good->setFullscreen(true, true);
  good->play();
  View* done = driver.find("movieDone");
  ASSERT_NE(done, nullptr);
  ASSERT_TRUE(driver.tap(*done)) << driver.lastRefusal();
  // The count includes the failed movie's finish from above, so Done added exactly one.
  EXPECT_EQ(notes.count(kMoviePlayerPlaybackDidFinishNotification), 2u);
  EXPECT_EQ(
      notes.last(kMoviePlayerPlaybackDidFinishNotification)->info(kMoviePlayerPlaybackDidFinishReasonKey)->asInt(), 2);
  EXPECT_EQ(notes.count(kMoviePlayerDidExitFullscreenNotification), 1u);
}

TEST_F(SystemModalsTest, ProgressOverlaysAreCountedPerView) {
  View& v = opener->view();
  auto first = ProgressHud::showOn(v, true);
  first->setLabelText("Optimizing...\n\n\n\n");
  // The returned pointer is dropped at once, yet two overlays are counted next, so an overlay
  // stays up without its caller keeping hold of it.
  ProgressHud::showOn(v, true)->setDetailsLabelText("This may take a couple of minutes");
  EXPECT_EQ(ProgressHud::countOn(v), 2u);
  // The label's extra line breaks may change the overlay's height but must not move it off the
  // middle.
  EXPECT_EQ(first->center(), v.bounds().center());
  // The hide is animated, yet the count falls at once, without time being moved on.
  EXPECT_TRUE(ProgressHud::hideOn(v, true));
  EXPECT_EQ(ProgressHud::countOn(v), 1u);
  EXPECT_EQ(ProgressHud::hudsOn(v)[0], first.get()) << "the newest goes first";
  EXPECT_TRUE(ProgressHud::hideOn(v, false));
  // Nothing is left to hide, which is reported as false and not as an error.
  EXPECT_FALSE(ProgressHud::hideOn(v, false));
}

}  // namespace
}  // namespace zuvo::platform::ui::testing
