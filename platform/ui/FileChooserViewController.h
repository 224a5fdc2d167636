#pragma once
// A simple file chooser inside the picker: the folders and files of one folder (hidden ones left
// out), folders first, each in name order, with the parent folder on top. A folder opens a chooser
// of its own; a file is handed to the picker, which takes it or refuses it.

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform::ui {

class ImagePickerController;

class FileChooserViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
  // Most entries listed from one folder.
  static constexpr std::size_t kMaxEntries = 2000;

  struct Entry {
    std::filesystem::path path;
    bool folder = false;
    bool parent = false;  // the ".." row
  };

  FileChooserViewController(std::weak_ptr<ImagePickerController> picker, std::filesystem::path folder);
  const char* className() const override { return "FileChooserViewController"; }

  void loadView() override;
  void viewDidLoad() override;

  const std::filesystem::path& folder() const { return folder_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // The entries of `folder` as the chooser lists them.
  static std::vector<Entry> list(const std::filesystem::path& folder);

  int tableViewNumberOfRowsInSection(TableView&, int) override;
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& ip) override;
  void tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& ip) override;

private:
  std::weak_ptr<ImagePickerController> picker_;
  std::filesystem::path folder_;
  std::vector<Entry> entries_;
};

}  // namespace zuvo::platform::ui
