/*
 * Checks a picked file against the offered media types and its readability, then reports the
 * outcome to the weakly held delegate. Each pick ends in one of three ways: a finished callback
 * and true, a refusal callback and false, or a plain false when the kind isn't offered. Nothing
 * here closes the picker. Camera availability and the library folder are shared by all pickers.
 */
#include "platform/ui/ImagePickerController.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/ui/MoviePlayerController.h"
#include "platform/ui/PhotoLibraryViewController.h"

namespace zuvo::platform::ui {
namespace {

bool gCameraAvailable = false;
std::filesystem::path gLibraryFolder;

}  // namespace

std::shared_ptr<ImagePickerController> ImagePickerController::create() {
  // The first screen needs a shared pointer to the picker, so it is added after construction; a
  // picker built directly starts without it.
  auto picker = std::make_shared<ImagePickerController>();
  picker->setViewControllers({std::make_shared<PhotoLibraryViewController>(picker)}, false);
  return picker;
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
  return type != ImagePickerSourceType::Camera || gCameraAvailable;
}

void ImagePickerController::setCameraAvailable(bool available) { gCameraAvailable = available; }

std::vector<std::string> ImagePickerController::availableMediaTypesForSourceType(ImagePickerSourceType type) {
  if (!isSourceTypeAvailable(type)) return {};
  return {kMediaTypeImage, kMediaTypeMovie};
}

void ImagePickerController::setLibraryFolder(std::filesystem::path folder) { gLibraryFolder = std::move(folder); }
std::filesystem::path ImagePickerController::libraryFolder() { return gLibraryFolder; }

// Always returns false, so callers can return its result directly.
bool ImagePickerController::refuse(const std::filesystem::path& file, PickRefusal why) {
  logWarning("ui", std::string(why == PickRefusal::TooLarge ? "picked movie is too large: "
                                                            : "picked file is not a readable photo or movie: ") +
                       file.filename().string());
  // Holds the picker through the callback, in case the delegate drops the last other reference. It
  // requires a picker owned by a shared_ptr.
  auto keep = shared_from_this();
  if (auto d = pickerDelegate_.lock()) d->imagePickerControllerDidRefuseFile(*this, file, why);
  return false;
}

bool ImagePickerController::userPickImage(const std::filesystem::path& file) {
  if (std::find(mediaTypes_.begin(), mediaTypes_.end(), kMediaTypeImage) == mediaTypes_.end()) return false;
  auto image = Image::fromFile(file);
  if (!image) return refuse(file, PickRefusal::Unreadable);
  PickedMediaInfo info{kMediaTypeImage, std::move(image), file};
  auto keep = shared_from_this();
  if (auto d = pickerDelegate_.lock()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
  // True means the file passed the checks, even if no delegate was left to hear of it.
  return true;
}

bool ImagePickerController::userPickMovie(const std::filesystem::path& file) {
  if (std::find(mediaTypes_.begin(), mediaTypes_.end(), kMediaTypeMovie) == mediaTypes_.end()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return refuse(file, PickRefusal::Unreadable);
  const auto bytes = std::filesystem::file_size(file, ec);
  // `ec` must be tested too, since a failed file_size returns a huge value rather than zero.
  if (ec || bytes == 0) return refuse(file, PickRefusal::Unreadable);
  // The limit itself is allowed: with 1000 set, 1000 bytes pass and 1001 are refused. This runs
  // before the movie is opened.
  if (maximumMovieBytes_ > 0 && bytes > maximumMovieBytes_) return refuse(file, PickRefusal::TooLarge);
  // A movie whose picture cannot be read (a cut-short file) is not handed over.
  if (MoviePlayerController::hasMovieOpener()) {
    auto movie = MoviePlayerController::openMovie(file);
    if (!movie || !movie->frameAt(0.0)) return refuse(file, PickRefusal::Unreadable);
  }
  PickedMediaInfo info{kMediaTypeMovie, std::nullopt, file};
  auto keep = shared_from_this();
  if (auto d = pickerDelegate_.lock()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
  return true;
}

bool ImagePickerController::userPickFile(const std::filesystem::path& file) {
  // Anything without a movie extension is tried as an image, so a text file is refused as
  // unreadable when images are offered.
  return PhotoLibraryViewController::isMovieFile(file) ? userPickMovie(file) : userPickImage(file);
}

void ImagePickerController::userCancel() {
  auto keep = shared_from_this();
  if (auto d = pickerDelegate_.lock()) d->imagePickerControllerDidCancel(*this);
}

}  // namespace zuvo::platform::ui
