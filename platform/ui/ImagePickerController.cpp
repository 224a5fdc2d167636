#include "platform/ui/ImagePickerController.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/ui/Label.h"
#include "platform/ui/MoviePlayerController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace zuvo::platform::ui {
namespace {

bool gCameraAvailable = false;
std::filesystem::path gLibraryFolder;

bool hasExtension(const std::filesystem::path& p, std::initializer_list<const char*> exts) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* x : exts) {
    if (e == x) return true;
  }
  return false;
}

bool isMovieFile(const std::filesystem::path& p) { return hasExtension(p, {".mov", ".mp4", ".m4v", ".3gp"}); }
bool isImageFile(const std::filesystem::path& p) { return hasExtension(p, {".png", ".jpg", ".jpeg"}); }

// The library: the files of the library folder, one row each.
class LibraryList : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
  std::weak_ptr<ImagePickerController> picker;
  std::vector<std::filesystem::path> files;

  void loadView() override {
    auto table = TableView::create(Rect({0, 0}, {320, 416}));
    setView(table);
  }
  void viewDidLoad() override {
    setTitle("Photos");
    files.clear();
    std::error_code ec;
    if (!gLibraryFolder.empty()) {
      for (auto& e : std::filesystem::directory_iterator(gLibraryFolder, ec)) {
        if (e.is_regular_file(ec) && (isImageFile(e.path()) || isMovieFile(e.path()))) files.push_back(e.path());
      }
    }
    std::sort(files.begin(), files.end());
    auto& table = static_cast<TableView&>(view());
    table.setDataSource(weakAs<TableViewDataSource>());
    table.setDelegate(weakAs<TableViewDelegate>());
    std::weak_ptr<ImagePickerController> weakPicker = picker;
    navigationItem().setRightBarButtonItem(BarButtonItem::system(SystemItem::Cancel, [weakPicker](BarButtonItem&) {
      if (auto p = weakPicker.lock()) p->userCancel();
    }));
  }
  int tableViewNumberOfRowsInSection(TableView&, int) override { return static_cast<int>(files.size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeueReusableCell("file");
    if (!cell) cell = TableViewCell::create(TableViewCellStyle::Subtitle, "file");
    auto& f = files[static_cast<std::size_t>(ip.row)];
    cell->textLabel().setText(f.filename().string());
    cell->detailTextLabel()->setText(isMovieFile(f) ? "Movie" : "Photo");
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    t.deselectRow(ip, true);
    if (auto p = picker.lock()) p->userPickFile(files[static_cast<std::size_t>(ip.row)]);
  }
};

}  // namespace

std::shared_ptr<ImagePickerController> ImagePickerController::create() {
  auto picker = std::make_shared<ImagePickerController>();
  auto list = std::make_shared<LibraryList>();
  list->picker = picker;
  picker->setViewControllers({list}, false);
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

bool ImagePickerController::refuse(const std::filesystem::path& file, PickRefusal why) {
  logWarning("ui", std::string(why == PickRefusal::TooLarge ? "picked movie is too large: "
                                                            : "picked file is not a readable photo or movie: ") +
                       file.filename().string());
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
  return true;
}

bool ImagePickerController::userPickMovie(const std::filesystem::path& file) {
  if (std::find(mediaTypes_.begin(), mediaTypes_.end(), kMediaTypeMovie) == mediaTypes_.end()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return refuse(file, PickRefusal::Unreadable);
  const auto bytes = std::filesystem::file_size(file, ec);
  if (ec || bytes == 0) return refuse(file, PickRefusal::Unreadable);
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
  return isMovieFile(file) ? userPickMovie(file) : userPickImage(file);
}

void ImagePickerController::userCancel() {
  auto keep = shared_from_this();
  if (auto d = pickerDelegate_.lock()) d->imagePickerControllerDidCancel(*this);
}

}  // namespace zuvo::platform::ui
