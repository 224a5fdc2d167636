#pragma once
// The picker's library on the desktop: the pictures and movies of the library folder as a grid of
// square thumbnails, newest first (a movie with a play mark), the folder named above the grid, and
// "Other..." opening a file chooser for any other file. A tap on a thumbnail picks that file.
//
// Thumbnails are made on a background queue and put in place on the main run loop; until then a
// cell shows a grey square.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform::ui {

class Button;
class ImagePickerController;
class ScrollView;

class PhotoLibraryViewController : public ViewController {
public:
  // Most files the grid shows (the newest).
  static constexpr std::size_t kMaxItems = 500;
  static constexpr double kCellSize = 75;
  static constexpr double kCellGap = 4;

  // Makes a square thumbnail of a picture or movie file of `pixels` on a side, or nullopt. Runs on a
  // background thread. The default reads pictures through Image::fromFile and leaves movies to the
  // play-mark placeholder; the application installs one that reads movies too.
  using ThumbnailMaker = std::function<std::optional<Image>(const std::filesystem::path&, int pixels)>;
  static void setThumbnailMaker(ThumbnailMaker maker);
  // The image scaled to fill a square of `pixels` and cut to its centre.
  static Image squareThumbnail(const Image& image, int pixels);

  static bool isPictureFile(const std::filesystem::path& file);
  static bool isMovieFile(const std::filesystem::path& file);
  // The pictures and movies of `folder`, newest first, at most kMaxItems.
  static std::vector<std::filesystem::path> mediaFiles(const std::filesystem::path& folder);

  explicit PhotoLibraryViewController(std::weak_ptr<ImagePickerController> picker);
  ~PhotoLibraryViewController() override;
  const char* className() const override { return "PhotoLibraryViewController"; }

  void loadView() override;
  void viewDidLoad() override;

  const std::vector<std::filesystem::path>& files() const { return files_; }
  // The cell of the file at `index` (for tests and the window driver).
  Button* cellAt(std::size_t index) const;
  // Opens the file chooser (the "Other..." item).
  void openFileChooser();

private:
  void loadThumbnails();

  std::weak_ptr<ImagePickerController> picker_;
  std::vector<std::filesystem::path> files_;
  std::shared_ptr<ScrollView> grid_;
  std::vector<std::shared_ptr<Button>> cells_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace zuvo::platform::ui
