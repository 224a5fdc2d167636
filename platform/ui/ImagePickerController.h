#pragma once
// The photo and movie picker, presented modally by the screen that opens it. On the desktop the
// "library" is a folder of files (setLibraryFolder); a camera is available only when set so. The
// user picks a file (or cancels) and the weak delegate hears the result. A picked file the picker
// cannot hand over (not a photo or a movie it can read, or a movie over the size set) is refused:
// the delegate hears which and why, and the picker stays.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"

namespace zuvo::platform::ui {

class ImagePickerController;

enum class ImagePickerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };

inline constexpr const char* kMediaTypeImage = "public.image";
inline constexpr const char* kMediaTypeMovie = "public.movie";

struct PickedMediaInfo {
  std::string mediaType;               // kMediaTypeImage or kMediaTypeMovie
  std::optional<Image> originalImage;  // for an image
  std::filesystem::path mediaPath;     // the picked file (the movie's file URL)
};

// Why a picked file was refused.
enum class PickRefusal {
  Unreadable,  // not a photo or a movie with a picture that can be read (another format, a broken file)
  TooLarge,    // a movie larger than maximumMovieBytes
};

class ImagePickerControllerDelegate {
public:
  virtual ~ImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&, const PickedMediaInfo&) {}
  virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
  // The user picked `file` and the picker refused it; the picker is still up.
  virtual void imagePickerControllerDidRefuseFile(ImagePickerController&, const std::filesystem::path& /*file*/,
                                                  PickRefusal) {}
};

class ImagePickerController : public NavigationController {
public:
  static std::shared_ptr<ImagePickerController> create();
  const char* className() const override { return "ImagePickerController"; }

  static bool isSourceTypeAvailable(ImagePickerSourceType type);
  static void setCameraAvailable(bool available);
  static std::vector<std::string> availableMediaTypesForSourceType(ImagePickerSourceType type);
  static void setLibraryFolder(std::filesystem::path folder);
  static std::filesystem::path libraryFolder();

  ImagePickerSourceType sourceType() const { return source_; }
  void setSourceType(ImagePickerSourceType type) { source_ = type; }
  const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
  void setMediaTypes(std::vector<std::string> types) { mediaTypes_ = std::move(types); }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool on) { allowsEditing_ = on; }
  // Movies larger than this many bytes are refused; 0: no limit.
  std::uintmax_t maximumMovieBytes() const { return maximumMovieBytes_; }
  void setMaximumMovieBytes(std::uintmax_t bytes) { maximumMovieBytes_ = bytes; }
  void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { pickerDelegate_ = std::move(delegate); }

  // User input. Picking a kind the picker does not offer, or a file that cannot be read as that
  // kind, is refused (false) and the picker stays. A movie must show a first picture through the
  // movie player's opener when one is installed.
  bool userPickImage(const std::filesystem::path& file);
  bool userPickMovie(const std::filesystem::path& file);
  void userCancel();
  // By the file's extension (the library list does this).
  bool userPickFile(const std::filesystem::path& file);

  ImagePickerController() = default;

private:
  bool refuse(const std::filesystem::path& file, PickRefusal why);

  ImagePickerSourceType source_ = ImagePickerSourceType::PhotoLibrary;
  std::vector<std::string> mediaTypes_{kMediaTypeImage};
  bool allowsEditing_ = false;
  std::uintmax_t maximumMovieBytes_ = 0;
  std::weak_ptr<ImagePickerControllerDelegate> pickerDelegate_;
};

}  // namespace zuvo::platform::ui
