/*
 * Scans the library folder once in viewDidLoad, builds one button per file, then queues one
 * background job per file to make its thumbnail. The file list and the cell list share their
 * indices, so a finished job finds its cell by number. Jobs hold no strong reference to the
 * controller: they carry a weak one and a shared cancel flag, and hand their result back through
 * the main run loop. Picks and Cancel go to the image picker, which is also held weakly.
 */
#include "platform/ui/PhotoLibraryViewController.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/FileChooserViewController.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace zuvo::platform::ui {
namespace {

constexpr int kThumbnailPixels = 150;  // two pixels a point, sharp in a window scaled twice
constexpr double kHeaderHeight = 28;

// Guards the process-wide maker slot. It is held just long enough to replace or copy the function,
// not while a maker runs.
std::mutex gMakerMutex;
PhotoLibraryViewController::ThumbnailMaker& makerSlot() {
  // Created on first use and never deleted, so no static destructor at exit can take it away from
  // a late caller.
  static auto* maker = new PhotoLibraryViewController::ThumbnailMaker;
  return *maker;
}

// Lowers the file's extension before comparing, so "A.JPG" matches ".jpg". The entries of `exts`
// must therefore be lower case and start with the dot. A name without an extension matches
// nothing.
bool hasExtension(const std::filesystem::path& p, std::initializer_list<const char*> exts) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* x : exts) {
    if (e == x) return true;
  }
  return false;
}

// Gives nullopt for movies and unreadable pictures, which leaves the cell with its plain
// background.
std::optional<Image> defaultThumbnail(const std::filesystem::path& file, int pixels) {
  if (!PhotoLibraryViewController::isPictureFile(file)) return std::nullopt;
  auto image = Image::fromFile(file);
  if (!image || image->isNull()) return std::nullopt;
  return PhotoLibraryViewController::squareThumbnail(*image, pixels);
}

// The mark over a movie's thumbnail: a dark strip along the bottom with a play triangle.
class MovieMark : public View {
public:
  using View::View;
  const char* className() const override { return "MovieMark"; }
  void draw(Canvas& canvas, const Rect& b) const override {
    canvas.fillRect(Rect(0, b.height() - 18, b.width(), 18), Color::black().withAlpha(0.55));
    canvas.drawText("\u25b6", Rect(4, b.height() - 17, 20, 16), Font::system(12), Color::whiteColor());
  }
};

}  // namespace

// An empty function brings the default maker back. Grids that have already queued their jobs keep
// the maker they copied.
void PhotoLibraryViewController::setThumbnailMaker(ThumbnailMaker maker) {
  std::lock_guard lock(gMakerMutex);
  makerSlot() = std::move(maker);
}

Image PhotoLibraryViewController::squareThumbnail(const Image& image, int pixels) {
  Image out(pixels, pixels);
  // Leaves before the image's width and height are used as divisors below.
  if (image.isNull() || pixels <= 0) return out;
  // Both surfaces wrap the images' own memory without copying it, so the images must outlive them.
  // The const_cast only satisfies cairo's signature: the source is read, not drawn on.
  cairo_surface_t* source =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels())),
                                          CAIRO_FORMAT_ARGB32, image.width(), image.height(), image.stride());
  cairo_surface_t* target = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.mutablePixels()),
                                                                CAIRO_FORMAT_ARGB32, pixels, pixels, out.stride());
  cairo_t* cr = cairo_create(target);
  // Fill the square, cut to the centre.
  const double scale = std::max(double(pixels) / image.width(), double(pixels) / image.height());
  // A 300 x 200 image at 150 pixels gets the scale max(0.5, 0.75) = 0.75 and is drawn 225 x 150,
  // shifted by -37.5, so both sides lose the same amount. The shift comes before the scaling
  // because it is counted in target pixels.
  cairo_translate(cr, (pixels - image.width() * scale) / 2, (pixels - image.height() * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Makes sure all drawing has reached the pixels of `out` before the surface goes.
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  cairo_surface_destroy(source);
  return out;
}

bool PhotoLibraryViewController::isPictureFile(const std::filesystem::path& p) {
  return hasExtension(p, {".png", ".jpg", ".jpeg", ".heic", ".gif", ".webp", ".tif", ".tiff", ".bmp"});
}

bool PhotoLibraryViewController::isMovieFile(const std::filesystem::path& p) {
  return hasExtension(p, {".mov", ".mp4", ".m4v", ".3gp"});
}

// Looks at the folder itself, not at its subfolders. A folder that cannot be opened gives an empty
// list, and an error on the way ends the scan with what was found so far.
std::vector<std::filesystem::path> PhotoLibraryViewController::mediaFiles(const std::filesystem::path& folder) {
  struct Found {
    std::filesystem::path path;
    std::filesystem::file_time_type time;
  };
  std::vector<Found> found;
  std::error_code ec;
  if (folder.empty()) return {};
  // At most 20 * 500 = 10,000 entries are visited, skipped ones included, in the order the
  // directory gives them. In a larger folder the result is the newest of those visited.
  std::filesystem::directory_iterator it(folder, ec), end;
  // A bounded look at the folder: it may be huge.
  for (std::size_t seen = 0; !ec && it != end && seen < 20 * kMaxItems; it.increment(ec), ++seen) {
    const auto& e = *it;
    if (e.path().filename().string().starts_with(".")) continue;
    std::error_code fileEc;
    if (!e.is_regular_file(fileEc) || !(isPictureFile(e.path()) || isMovieFile(e.path()))) continue;
    // A time that cannot be read comes back as the smallest file time, which sorts the file last.
    found.push_back({e.path(), e.last_write_time(fileEc)});
  }
  // Equal times fall back to the file name, which is unique within one folder, so the order is the
  // same on each load.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.time != b.time ? a.time > b.time : a.path.filename() < b.path.filename();
  });
  std::vector<std::filesystem::path> out;
  for (std::size_t i = 0; i < found.size() && i < kMaxItems; ++i) out.push_back(found[i].path);
  return out;
}

PhotoLibraryViewController::PhotoLibraryViewController(std::weak_ptr<ImagePickerController> picker)
    : picker_(std::move(picker)), cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

// Jobs may outlive the controller, so they share the flag instead of reading a member. A maker
// already running is not interrupted; its result is dropped.
PhotoLibraryViewController::~PhotoLibraryViewController() { cancelled_->store(true); }

void PhotoLibraryViewController::loadView() {
  auto root = View::make(Rect(0, 0, 320, 416));
  root->setBackgroundColor(Color::whiteColor());
  root->setAutoresizesSubviews(true);
  setView(root);
}

void PhotoLibraryViewController::viewDidLoad() {
  setTitle("Photos");
  const std::filesystem::path folder = ImagePickerController::libraryFolder();
  files_ = mediaFiles(folder);

  View& root = view();
  const double width = root.bounds().width();
  auto header = Label::create(Rect(8, 4, width - 16, kHeaderHeight - 6));
  header->setFont(Font::system(12));
  header->setTextColor(Color::darkGray());
  header->setName("libraryFolder");
  header->setText(folder.empty() ? "No pictures folder" : folder.string());
  header->setAutoresizingMask(kFlexibleWidth);
  root.addSubview(header);

  grid_ = std::make_shared<ScrollView>(Rect(0, kHeaderHeight, width, root.bounds().height() - kHeaderHeight));
  grid_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  root.addSubview(grid_);
  // Width 320 gives (320 - 4) / 79 = 4 columns, with sides of (320 - 5 * 4) / 4 = 75. At 400 there
  // are 5 columns of 75.2, the leftover being spread over the cells. The minimum of 1 keeps the
  // division below valid in a very narrow view.
  const int columns = std::max(1, static_cast<int>((width - kCellGap) / (kCellSize + kCellGap)));
  const double side = (width - kCellGap * (columns + 1)) / columns;
  std::weak_ptr<ImagePickerController> weakPicker = picker_;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const int row = static_cast<int>(i) / columns, column = static_cast<int>(i) % columns;
    auto cell = Button::create(ButtonType::Custom, Rect(kCellGap + column * (side + kCellGap),
                                                        kCellGap + row * (side + kCellGap), side, side));
    cell->setBackgroundColor(Color::rgb(0.85, 0.86, 0.88));
    cell->setName(files_[i].filename().string());
    if (isMovieFile(files_[i])) {
      auto mark = std::make_shared<MovieMark>(Rect(0, 0, side, side));
      // Lets a tap on the strip reach the button beneath it.
      mark->setUserInteractionEnabled(false);
      cell->addSubview(mark);
    }
    const std::filesystem::path file = files_[i];
    cell->addAction(kTouchUpInside, [weakPicker, file](Control&) {
      if (auto p = weakPicker.lock()) p->userPickFile(file);
    });
    grid_->addSubview(cell);
    // One cell per file, in file order: cellAt and the thumbnail jobs rely on it.
    cells_.push_back(cell);
  }
  // Rounds up, so 9 files in 4 columns take (9 + 3) / 4 = 3 rows.
  const int rows = (static_cast<int>(files_.size()) + columns - 1) / columns;
  grid_->setContentSize({width, kCellGap + rows * (side + kCellGap)});
  if (files_.empty()) {
    auto empty = Label::create(Rect(20, 120, width - 40, 60),
                               "No pictures or movies in this folder. \"Other...\" opens any other file.");
    empty->setNumberOfLines(0);
    empty->setTextAlignment(TextAlignment::Center);
    empty->setTextColor(Color::gray());
    empty->setFont(Font::system(15));
    root.addSubview(empty);
  }

  navigationItem().setRightBarButtonItem(BarButtonItem::system(SystemItem::Cancel, [weakPicker](BarButtonItem&) {
    if (auto p = weakPicker.lock()) p->userCancel();
  }));
  std::weak_ptr<PhotoLibraryViewController> weakSelf = sharedAs<PhotoLibraryViewController>();
  navigationItem().setLeftBarButtonItem(
      BarButtonItem::titled("Other...", BarButtonStyle::Bordered, [weakSelf](BarButtonItem&) {
        if (auto self = weakSelf.lock()) self->openFileChooser();
      }));
  loadThumbnails();
}

Button* PhotoLibraryViewController::cellAt(std::size_t index) const {
  return index < cells_.size() ? cells_[index].get() : nullptr;
}

void PhotoLibraryViewController::openFileChooser() {
  auto picker = picker_.lock();
  if (!picker) return;
  std::filesystem::path start = ImagePickerController::libraryFolder();
  std::error_code ec;
  // The chooser starts in the library folder if that exists, else in HOME, else at the root.
  if (start.empty() || !std::filesystem::is_directory(start, ec)) {
    const char* home = std::getenv("HOME");
    start = home && *home ? home : "/";
  }
  picker->pushViewController(std::make_shared<FileChooserViewController>(picker_, start), true);
}

void PhotoLibraryViewController::loadThumbnails() {
  ThumbnailMaker maker;
  {
    std::lock_guard lock(gMakerMutex);
    // Copied once under the lock, so all jobs of this grid use the same maker and call it without
    // holding the mutex.
    maker = makerSlot() ? makerSlot() : ThumbnailMaker(defaultThumbnail);
  }
  std::weak_ptr<PhotoLibraryViewController> weakSelf = sharedAs<PhotoLibraryViewController>();
  auto cancelled = cancelled_;
  RunLoop& main = RunLoop::main();
  for (std::size_t i = 0; i < files_.size(); ++i) {
    WorkQueue::global(WorkQueue::Priority::Background).async([maker, file = files_[i], i, weakSelf, cancelled, &main] {
      if (cancelled->load()) return;
      std::optional<Image> thumbnail = maker(file, kThumbnailPixels);
      // Checked again because making the thumbnail may take long enough for the screen to close.
      if (!thumbnail || cancelled->load()) return;
      main.perform([weakSelf, i, thumbnail = std::move(*thumbnail)] {
        // The controller can still go away between posting and running, so the weak pointer
        // decides here, on the main run loop.
        auto self = weakSelf.lock();
        if (!self || i >= self->cells_.size()) return;
        self->cells_[i]->setBackgroundImage(thumbnail);
      });
    });
  }
}

}  // namespace zuvo::platform::ui
