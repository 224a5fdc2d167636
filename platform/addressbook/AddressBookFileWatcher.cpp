#include "platform/addressbook/AddressBookFileWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Log.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo::platform {

namespace {

std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

}  // namespace

AddressBookFileWatcher::AddressBookFileWatcher(std::filesystem::path file, std::function<void()> onChange)
    : folder_(folderOf(file)),
      watched_([name = file.filename().string()](std::string_view n) { return n == name; }),
      onChange_(std::move(onChange)) {}

AddressBookFileWatcher::AddressBookFileWatcher(std::filesystem::path folder,
                                               std::function<bool(std::string_view name)> watched,
                                               std::function<void()> onChange)
    : folder_(std::move(folder)), watched_(std::move(watched)), onChange_(std::move(onChange)) {}

AddressBookFileWatcher::~AddressBookFileWatcher() { stop(); }

bool AddressBookFileWatcher::start(RunLoop& loop) {
  if (fd_ >= 0) return true;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    logWarning("addressbook", std::string("cannot watch the address book: ") + std::strerror(errno));
    return false;
  }
  const std::filesystem::path& folder = folder_;
  if (inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
    logWarning("addressbook", "cannot watch " + folder.string() + ": " + std::strerror(errno));
    close(fd_);
    fd_ = -1;
    return false;
  }
  source_ = loop.addFdSource(fd_, kFdReadable, [this](unsigned) { drain(); });
  return true;
}

void AddressBookFileWatcher::stop() {
  // The source leaves the loop before the close, as the system may reuse the descriptor's number
  // at once.
  if (source_) source_->remove();
  source_.reset();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void AddressBookFileWatcher::drain() {
  alignas(inotify_event) char buffer[8192];
  bool named = false;
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + off);
      // A lost queue may have held events of the file: reload to be sure.
      if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && watched_(std::string_view(event->name)))) named = true;
      off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (named && onChange_) onChange_();
}

}  // namespace zuvo::platform
