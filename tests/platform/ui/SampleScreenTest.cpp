// The sample screen from its registered interface file: driven by the driver, drawn to PNG, and
// written by the snapshot recorder after each change.

#include <gmock/gmock.h>

#include <set>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/SnapshotRecorder.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "tests/platform/ui/UiTestFixture.h"
#include "tests/support/TempDir.h"
#include "tools/ui-sample/SampleViewController.h"

namespace zuvo::platform::ui::testing {
namespace {

// Distinct colours and the share of pixels that are neither white nor black.
struct Coverage {
  // How many different pixel values occur; a blank image would have just one.
  std::size_t colours;
  // A fraction from 0 to 1, not a count.
  double inked;
};

// Visits each pixel once. The image must have at least one pixel, since the share is a division by
// width times height.
Coverage coverageOf(const Image& img) {
  std::set<std::uint32_t> colours;
  std::size_t inked = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      std::uint32_t p = img.pixelAt(x, y);
      colours.insert(p);
      // Opaque white, opaque black and the all-zero pixel do not count as ink.
      if (p != 0xFFFFFFFFu && p != 0xFF000000u && p != 0) ++inked;
    }
  }
  // The cast makes this a floating-point division. In a 320 by 480 image of 153600 pixels, 7680
  // inked ones give 0.05.
  return {colours.size(), static_cast<double>(inked) / (img.width() * img.height())};
}

class SampleScreenTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The switch is shared between tests, so it is set here and not taken as it was left.
    Animator::setAnimationsEnabled(true);
    app.setDelegate(delegate);
    // Launching is what creates delegate->screen, so the screen is read afterwards. A failed
    // assertion in SetUp keeps the test body from running with a null screen.
    ASSERT_TRUE(app.launch());
    screen = delegate->screen;
    ASSERT_NE(screen, nullptr);
  }
  void TearDown() override {
    // Ends what is still running, so that no animation from this screen reaches into the next
    // test.
    Animator::finishAll();
    app.popups().clear();
  }

  ScopedManualClock clock;
  Application app;
  std::shared_ptr<zuvo::tools::SampleAppDelegate> delegate = std::make_shared<zuvo::tools::SampleAppDelegate>();
  std::shared_ptr<zuvo::tools::SampleViewController> screen;
  Driver driver{app};
  zuvo::testing::TempDir dir;
};

TEST_F(SampleScreenTest, DriverRunsTheScreenThroughItsOutletsAndActions) {
  auto* field = dynamic_cast<TextField*>(driver.find("nameField"));
  auto* button = dynamic_cast<Button*>(driver.findTitle("Say hello"));
  ASSERT_NE(field, nullptr);
  // The button found by its title must be the same object as the outlet, not merely one with the
  // same caption.
  ASSERT_EQ(button, screen->helloButton.get());
  ASSERT_TRUE(driver.type(*field, "Ann"));
  ASSERT_TRUE(driver.tap(*button));
  EXPECT_EQ(screen->greetingLabel->text(), "Hello, Ann!");
  ASSERT_TRUE(driver.toggleSwitch(*screen->loudSwitch));
  ASSERT_TRUE(driver.tap(*button));
  // The switch puts only the greeting word in capitals; the typed name keeps its case.
  EXPECT_EQ(screen->greetingLabel->text(), "HELLO, Ann!");
  EXPECT_THAT(driver.labelTexts(), ::testing::Contains("Sample")) << "the navigation bar's title";

  // The pair is section 0 and row 10 counted from zero, which the screen names "Row 11". The same
  // selection succeeds once the return key has put the keyboard away.
  EXPECT_FALSE(driver.selectRow(*screen->table, {0, 10})) << "the keyboard covers the table";
  ASSERT_TRUE(driver.returnKey(*field));
  EXPECT_FALSE(app.keyWindow()->isKeyboardShown());
  ASSERT_TRUE(driver.selectRow(*screen->table, {0, 10})) << driver.lastRefusal();
  EXPECT_EQ(screen->lastChosenRow(), "Row 11");
  EXPECT_FALSE(screen->table->indexPathForSelectedRow().has_value()) << "the screen deselects";

  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Right)) << driver.lastRefusal();
  ASSERT_NE(driver.frontAlert(), nullptr);
  EXPECT_FALSE(driver.tap(*button)) << "the alert covers the screen";
  ASSERT_TRUE(driver.answerAlert("Greet"));
  // Two taps on the button and the alert's "Greet" make three; the tap refused while the alert was
  // up adds nothing.
  EXPECT_EQ(screen->helloCount(), 3);
  EXPECT_EQ(driver.navigationStack().size(), 1u);
}

TEST_F(SampleScreenTest, RendersToPngOfTheWindowSizeThatIsNotBlank) {
  Window& w = *app.keyWindow();
  ASSERT_TRUE(PngRenderer::writePng(w, dir / "sample.png"));
  auto img = Image::fromFile(dir / "sample.png");
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->size(), (Size{320, 480}));
  Coverage c = coverageOf(*img);
  EXPECT_GT(c.colours, 50u) << "text, gradients and controls were drawn";
  EXPECT_GT(c.inked, 0.05);

  // The second argument is a scale, so 320 by 480 points become 640 by 960 pixels.
  Image big = PngRenderer::render(w, 2);
  EXPECT_EQ(big.size(), (Size{640, 960}));
  EXPECT_GT(coverageOf(big).colours, 50u);

  // A window created after this takes its height from the application, so the next render is 568
  // high.
  app.setScreenHeight(568);
  auto tall = Window::create();
  EXPECT_EQ(PngRenderer::render(*tall).size(), (Size{320, 568}));
}

TEST_F(SampleScreenTest, SnapshotRecorderWritesOnlyAfterChanges) {
  SnapshotRecorder recorder(dir.path() / "shots");
  // From here the driver asks this recorder for a picture after its own actions, so the tap below
  // needs no explicit snapshot call.
  driver.setSnapshotRecorder(&recorder);
  auto first = recorder.snapshotIfChanged();
  // There is no earlier picture to compare with, so the first request writes one.
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(recorder.snapshotIfChanged().has_value()) << "nothing changed";
  ASSERT_TRUE(driver.tap(*screen->helloButton));
  // One picture came from the explicit call and one from the driver's tap; the request in between
  // found no change and wrote none.
  EXPECT_EQ(recorder.count(), 2);
  // The file number is the running count padded to four digits, while "current.png" exists under a
  // fixed name beside the numbered files.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "shots" / "screen-0002.png"));
  auto current = Image::fromFile(dir.path() / "shots" / "current.png");
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->size(), (Size{320, 480}));
}

}  // namespace
}  // namespace zuvo::platform::ui::testing
