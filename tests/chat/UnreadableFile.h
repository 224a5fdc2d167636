#pragma once
// Makes one file unreadable to the calling thread while the object lives: its mode becomes 0, and
// when the test runs as root (who reads any file) the thread's file-system user and group become an
// unprivileged pair that owns everything else under `tree`, so the thread still writes there but
// cannot read the file. Only the calling thread changes; other threads keep their own rights.

#include <sys/fsuid.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zuvo::testing {

class UnreadableFile {
public:
  static constexpr uid_t kNobody = 65534;

  UnreadableFile(const std::filesystem::path& file, const std::filesystem::path& tree) : file_(file) {
    mode_ = std::filesystem::status(file_).permissions();
    std::filesystem::permissions(file_, std::filesystem::perms::none);
    if (geteuid() != 0) return;
    own(tree);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
      if (entry.path() != file_) own(entry.path());
    }
    setfsgid(kNobody);
    setfsuid(kNobody);
    switched_ = true;
  }
  ~UnreadableFile() {
    if (switched_) {
      setfsuid(0);
      setfsgid(0);
    }
    std::error_code ec;
    std::filesystem::permissions(file_, mode_, ec);
  }
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  // Whether the calling thread indeed cannot open the file.
  bool holds() const { return !std::ifstream(file_, std::ios::binary).is_open(); }

private:
  static void own(const std::filesystem::path& p) { (void)lchown(p.c_str(), kNobody, kNobody); }

  std::filesystem::path file_;
  std::filesystem::perms mode_ = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  bool switched_ = false;
};

}  // namespace zuvo::testing
