#pragma once
// A fresh directory per test, removed with everything in it when the test ends.

#include <filesystem>
#include <string>

namespace zuvo::testing {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  static std::string readFile(const std::filesystem::path& p);
  static void writeFile(const std::filesystem::path& p, const std::string& content);

private:
  std::filesystem::path path_;
};

}  // namespace zuvo::testing
