#pragma once
// Tells when a file is written, replaced or removed: an inotify descriptor on the file's folder,
// served as an fd source of a run loop. Writers that replace the file by renaming a temporary one
// over it are seen as well as those that write it in place.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zuvo::platform {

class FdSource;
class RunLoop;

class AddressBookFileWatcher {
public:
  // `onChange` runs on the loop's thread, once per batch of events that name the file.
  AddressBookFileWatcher(std::filesystem::path file, std::function<void()> onChange);
  // The same for every file of `folder` whose name `watched` accepts.
  AddressBookFileWatcher(std::filesystem::path folder, std::function<bool(std::string_view name)> watched,
                         std::function<void()> onChange);
  ~AddressBookFileWatcher();
  AddressBookFileWatcher(const AddressBookFileWatcher&) = delete;
  AddressBookFileWatcher& operator=(const AddressBookFileWatcher&) = delete;

  // False (with a log line) when the folder cannot be watched.
  bool start(RunLoop& loop);
  void stop();

private:
  void drain();

  const std::filesystem::path folder_;
  const std::function<bool(std::string_view name)> watched_;
  std::function<void()> onChange_;
  int fd_ = -1;
  std::shared_ptr<FdSource> source_;
};

}  // namespace zuvo::platform
