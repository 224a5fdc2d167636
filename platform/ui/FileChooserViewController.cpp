/*
 * Lists one folder as table rows and turns a tapped row into the picker's next step. The rows are
 * read once, when the view loads, and the table is then served from that stored list, so later
 * changes on disk don't show. A folder row pushes another chooser onto the same picker, while a
 * file row goes to the picker's own checks. The picker is held weakly throughout, and taps do
 * nothing once it is gone.
 */
#include "platform/ui/FileChooserViewController.h"

#include <algorithm>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/PhotoLibraryViewController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace zuvo::platform::ui {

FileChooserViewController::FileChooserViewController(std::weak_ptr<ImagePickerController> picker,
                                                     std::filesystem::path folder)
    : picker_(std::move(picker)), folder_(std::move(folder)) {}

// A folder that can't be opened gives no error, just the parent row if there is one. The limit
// counts folders and files together and applies before sorting, so in a larger folder the
// directory's own order decides which entries are kept.
std::vector<FileChooserViewController::Entry> FileChooserViewController::list(const std::filesystem::path& folder) {
  std::vector<Entry> folders, files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end && folders.size() + files.size() < kMaxEntries; it.increment(ec)) {
    const auto& e = *it;
    if (e.path().filename().string().starts_with(".")) continue;
    // Kept apart from `ec`, so one entry whose kind can't be read is skipped without ending the
    // loop.
    std::error_code kindEc;
    if (e.is_directory(kindEc)) {
      folders.push_back({e.path(), true, false});
    } else if (e.is_regular_file(kindEc)) {
      files.push_back({e.path(), false, false});
    }
  }
  auto byName = [](const Entry& a, const Entry& b) { return a.path.filename() < b.path.filename(); };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  std::vector<Entry> out;
  // The root is its own parent and a bare relative name has none, so neither gets this row.
  if (folder.has_parent_path() && folder.parent_path() != folder) out.push_back({folder.parent_path(), true, true});
  out.insert(out.end(), folders.begin(), folders.end());
  out.insert(out.end(), files.begin(), files.end());
  return out;
}

void FileChooserViewController::loadView() { setView(TableView::create(Rect({0, 0}, {320, 416}))); }

void FileChooserViewController::viewDidLoad() {
  // A root path such as "/" has an empty filename, so the whole path becomes the title.
  setTitle(folder_.filename().empty() ? folder_.string() : folder_.filename().string());
  entries_ = list(folder_);
  // This cast relies on loadView having installed a TableView.
  auto& table = static_cast<TableView&>(view());
  table.setDataSource(weakAs<TableViewDataSource>());
  table.setDelegate(weakAs<TableViewDelegate>());
  std::weak_ptr<ImagePickerController> weakPicker = picker_;
  navigationItem().setRightBarButtonItem(BarButtonItem::system(SystemItem::Cancel, [weakPicker](BarButtonItem&) {
    if (auto p = weakPicker.lock()) p->userCancel();
  }));
}

int FileChooserViewController::tableViewNumberOfRowsInSection(TableView&, int) {
  return static_cast<int>(entries_.size());
}

std::shared_ptr<TableViewCell> FileChooserViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                         const IndexPath& ip) {
  auto cell = table.dequeueReusableCell("entry");
  if (!cell) cell = TableViewCell::create(TableViewCellStyle::Subtitle, "entry");
  const Entry& e = entries_[static_cast<std::size_t>(ip.row)];
  cell->textLabel().setText(e.parent ? ".." : e.path.filename().string());
  // Folder is tested first, so a directory with a movie's extension still reads "Folder".
  std::string kind = e.folder                                            ? "Folder"
                     : PhotoLibraryViewController::isMovieFile(e.path)   ? "Movie"
                     : PhotoLibraryViewController::isPictureFile(e.path) ? "Picture"
                                                                         : "File";
  cell->detailTextLabel()->setText(e.parent ? "Up to " + e.path.string() : kind);
  return cell;
}

void FileChooserViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  table.deselectRow(ip, true);
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= entries_.size()) return;
  // A copy, so the path stays valid if the delegate releases this chooser during the call.
  const Entry e = entries_[static_cast<std::size_t>(ip.row)];
  auto picker = picker_.lock();
  if (!picker) return;
  if (e.folder) {
    // The ".." row also comes here: going up pushes a new chooser rather than popping one.
    picker->pushViewController(std::make_shared<FileChooserViewController>(picker_, e.path), true);
  } else {
    picker->userPickFile(e.path);
  }
}

}  // namespace zuvo::platform::ui
