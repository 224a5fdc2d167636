/*
 * Chooses the folder the image picker browses and gives the library view the function that makes
 * its thumbnails. install passes the result of folderFor to the picker, then registers a callback
 * that captures nothing, so the callback does not depend on the settings object staying alive.
 */
#include "app/PhotoLibrarySetup.h"

#include "platform/base/Log.h"
#include "platform/foundation/DesktopFolders.h"
#include "platform/foundation/Settings.h"
#include "platform/media/MovieAsset.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/PhotoLibraryViewController.h"

namespace zuvo {

std::filesystem::path PhotoLibrarySetup::folderFor(const platform::Settings& settings) {
  const std::string named = settings.photoLibraryFolder();
  return named.empty() ? platform::DesktopFolders::picturesFolder() : std::filesystem::path(named);
}

void PhotoLibrarySetup::install(const platform::Settings& settings) {
  using platform::ui::PhotoLibraryViewController;
  const auto folder = folderFor(settings);
  platform::ui::ImagePickerController::setLibraryFolder(folder);
  platform::logInfo("app", "photo library: " + folder.string());
  PhotoLibraryViewController::setThumbnailMaker(
      [](const std::filesystem::path& file, int pixels) -> std::optional<platform::ui::Image> {
        std::optional<platform::ui::Image> image;
        // The movie test comes first, so a file that passed both tests would be shown by its still
        // at time 0.
        if (PhotoLibraryViewController::isMovieFile(file)) {
          image = platform::media::MovieAsset::stillOfFile(file, 0.0);
        } else if (PhotoLibraryViewController::isPictureFile(file)) {
          image = platform::ui::Image::fromFile(file);
        }
        // A file of neither kind leaves the optional empty, and an image can also come back null;
        // both end as nullopt, so squareThumbnail is only given a non-null image.
        if (!image || image->isNull()) return std::nullopt;
        return PhotoLibraryViewController::squareThumbnail(*image, pixels);
      });
}

}  // namespace zuvo
