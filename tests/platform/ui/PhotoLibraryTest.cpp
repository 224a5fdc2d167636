// The picker's library: the pictures and movies of its folder as a grid of thumbnails, newest first,
// the folder named above them, a tap picking the file; and the file chooser for any other file.

#include <gtest/gtest.h>

#include "platform/runloop/Thread.h"
#include "platform/ui/Button.h"
#include "platform/ui/FileChooserViewController.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/PhotoLibraryViewController.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/TableView.h"
#include "tests/platform/ui/UiTestFixture.h"
#include "tests/support/TempDir.h"

namespace zuvo::platform::ui::testing {
namespace {

// Records each pick and then dismisses the picker itself, so a test can check both the file handed
// over and that no modal is left.
class Opener : public ViewController, public ImagePickerControllerDelegate {
public:
  std::vector<PickedMediaInfo> picked;
  void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&, const PickedMediaInfo& i) override {
    picked.push_back(i);
    dismissModalViewController(false);
  }
};

class PhotoLibraryTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    window->setRootViewController(NavigationController::create(opener));
    std::filesystem::create_directories(library);
    // The folder is set on the class, not on one picker, so it outlasts the test. TearDown puts an
    // empty path back so that the next test does not start with this one's folder.
    ImagePickerController::setLibraryFolder(library);
  }
  void TearDown() override {
    ImagePickerController::setLibraryFolder({});
    UiTest::TearDown();
  }
  // A file written `age` seconds ago.
  void aged(const std::filesystem::path& file, int age) {
    // Files written one after another can get equal or nearly equal times, so a test of the order
    // sets them apart explicitly. A larger age sorts later in a newest-first list.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
  }
  std::shared_ptr<ImagePickerController> openPicker() {
    auto picker = ImagePickerController::create();
    picker->setMediaTypes({kMediaTypeImage, kMediaTypeMovie});
    picker->setDelegate(opener);
    opener->presentModalViewController(picker, false);
    advance(1);
    return picker;
  }
  // The thumbnails are made on the background queue and put in place on the main loop.
  void waitForThumbnails() {
    // The order matters: the drain finishes the background jobs, and only then does the main loop
    // have their results to put in place. The other way round, a thumbnail finished by the drain
    // would still be waiting.
    WorkQueue::global(WorkQueue::Priority::Background).drain();
    RunLoop::main().runUntilIdle();
  }

  std::shared_ptr<Opener> opener = std::make_shared<Opener>();
  // Must stay above library, whose initializer uses it: members are initialized in the order they
  // are declared.
  zuvo::testing::TempDir dir;
  std::filesystem::path library = dir / "Pictures";
};

TEST_F(PhotoLibraryTest, TheFoldersPicturesAndMoviesShowAsThumbnailsNewestFirstAndATapPicksOne) {
  ASSERT_TRUE(Image::solid(60, 40, Color::red()).writePng(library / "red.png"));
  ASSERT_TRUE(Image::solid(40, 60, Color::blue()).writePng(library / "blue.png"));
  zuvo::testing::TempDir::writeFile(library / "clip.mov", "a movie the default maker does not read");
  zuvo::testing::TempDir::writeFile(library / "notes.txt", "not a picture");
  ASSERT_TRUE(Image::solid(10, 10, Color::red()).writePng(library / ".hidden.png"));
  // Ages of 300, 200 and 100 seconds make the expected order clip.mov, blue.png, red.png.
  // notes.txt and .hidden.png keep their fresh times, so either of them would come first if it
  // were listed.
  aged(library / "red.png", 300);
  aged(library / "blue.png", 200);
  aged(library / "clip.mov", 100);

  auto picker = openPicker();
  auto* grid = dynamic_cast<PhotoLibraryViewController*>(picker->topViewController());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->files(),
            (std::vector<std::filesystem::path>{library / "clip.mov", library / "blue.png", library / "red.png"}));
  auto* where = dynamic_cast<Label*>(grid->view().viewWithName("libraryFolder"));
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(where->text(), library.string()) << "the grid names the folder it shows";

  waitForThumbnails();
  Image shot = PngRenderer::render(*window);
  // The point is converted to window coordinates (nullptr) because the shot is of the whole
  // window.
  auto centre = [&](std::size_t i) {
    Button* cell = grid->cellAt(i);
    Point p = cell->convertPointTo(cell->bounds().center(), nullptr);
    return shot.pixelAt(static_cast<int>(p.x), static_cast<int>(p.y));
  };
  auto bottom = [&](std::size_t i) {
    Button* cell = grid->cellAt(i);
    Point p = cell->convertPointTo({cell->bounds().midX(), cell->bounds().maxY() - 4}, nullptr);
    return shot.pixelAt(static_cast<int>(p.x), static_cast<int>(p.y));
  };
  // Pixels are packed as alpha, red, green, blue from the top byte down, so opaque blue is
  // 0xFF0000FF. Cell 1 is blue.png, the second newest.
  EXPECT_EQ(centre(1), 0xFF0000FFu) << "blue.png's thumbnail";
  EXPECT_EQ(centre(2), 0xFFFF0000u) << "red.png's thumbnail";
  // The movie: a grey square until a thumbnail comes, with the dark movie strip along its bottom.
  const std::uint32_t placeholder = centre(0), strip = bottom(0);
  EXPECT_NE(placeholder, 0xFFFFFFFFu);
  // The three channels of a grey are equal, so comparing the low byte alone compares brightness.
  EXPECT_LT(strip & 0xFF, placeholder & 0xFF) << "the movie mark is drawn";

  ASSERT_TRUE(driver.tap(*grid->cellAt(1))) << driver.lastRefusal();
  ASSERT_EQ(opener->picked.size(), 1u);
  EXPECT_EQ(opener->picked[0].mediaPath, library / "blue.png");
  ASSERT_TRUE(opener->picked[0].originalImage);
  // 40 by 60 is the size written to disk, so the delegate gets the picture itself and not its
  // thumbnail.
  EXPECT_EQ(opener->picked[0].originalImage->size(), (Size{40, 60}));
  EXPECT_EQ(driver.presentedModal(), nullptr);
}

TEST_F(PhotoLibraryTest, OtherOpensAFileChooserThatWalksFoldersAndPicksAnyFile) {
  const auto elsewhere = dir / "elsewhere";
  std::filesystem::create_directories(elsewhere / "deeper");
  std::filesystem::create_directories(elsewhere / ".secret");
  ASSERT_TRUE(Image::solid(20, 20, Color::red()).writePng(elsewhere / "deeper" / "far.png"));
  zuvo::testing::TempDir::writeFile(elsewhere / "b.txt", "text");
  zuvo::testing::TempDir::writeFile(elsewhere / "a.mov", "movie");
  ImagePickerController::setLibraryFolder(elsewhere);

  auto picker = openPicker();
  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Left)) << driver.lastRefusal();
  advance(1);
  auto* chooser = dynamic_cast<FileChooserViewController*>(picker->topViewController());
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->folder(), elsewhere);
  std::vector<std::string> names;
  // The entry flagged as parent is written as ".." whatever its path is.
  for (const auto& e : chooser->entries()) names.push_back(e.parent ? ".." : e.path.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"..", "deeper", "a.mov", "b.txt"}))
      << "folders first, hidden ones left out";

  auto& table = static_cast<TableView&>(chooser->view());
  // Row 0 is "..", so row 1 is "deeper". Choosing a folder puts another chooser on top of the
  // picker's stack.
  ASSERT_TRUE(driver.selectRow(table, IndexPath::forRow(1))) << driver.lastRefusal();
  advance(1);
  auto* deeper = dynamic_cast<FileChooserViewController*>(picker->topViewController());
  ASSERT_NE(deeper, nullptr);
  EXPECT_EQ(deeper->folder(), elsewhere / "deeper");
  // Row 0 leads up here too, which makes the folder's one file row 1.
  ASSERT_TRUE(driver.selectRow(static_cast<TableView&>(deeper->view()), IndexPath::forRow(1)));
  ASSERT_EQ(opener->picked.size(), 1u);
  EXPECT_EQ(opener->picked[0].mediaPath, elsewhere / "deeper" / "far.png");
}

}  // namespace
}  // namespace zuvo::platform::ui::testing
