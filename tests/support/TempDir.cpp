/*
 * Creates a uniquely named directory and deletes its tree on destruction; the static helpers read
 * and overwrite whole files in binary mode at any path.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zuvo::testing {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "zuvo-test-XXXXXX").string();
  std::vector<char> buf(templ.begin(), templ.end());
  // mkdtemp fills in the X's in place, so it needs a writable, null-terminated buffer.
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // With an error code, remove_all reports failure without throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void TempDir::writeFile(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace zuvo::testing
