#include "services/ClientSettingsWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace zuvo::services {
namespace {

// A settings file larger than this is not one the client wrote.
constexpr std::uintmax_t kMaxSettingsBytes = 1 << 20;

bool writeFileAtomically(const std::filesystem::path& target, const std::string& text, std::string& error) {
  // The temporary file sits in the target's own folder because rename() replaces a file atomically
  // only within one file system.
  const auto temp = target.parent_path() / (target.filename().string() + ".tmp." + std::to_string(::getpid()));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + temp.string();
    return false;
  }
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    ok = n >= 0;
    // write() may take only part of the text, so the loop goes on from the first unwritten byte.
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Synced before the rename, so a crash cannot leave the final name on contents that never
  // reached the disk.
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
    std::remove(temp.c_str());
    error = "cannot write " + target.string();
    return false;
  }
  return true;
}

}  // namespace

std::map<std::string, std::string> ClientSettingsWriter::settingsFor(const StandInAddresses& a) {
  auto at = [&](std::uint16_t port) { return a.host + ":" + std::to_string(port); };
  const std::string web = "http://" + at(a.webPort);
  return {
      {"discoveryHost", at(a.discoveryPort)},
      {"lookupHost", at(a.lookupPort)},
      {"caFile", a.caFile},
      {"verificationHost", at(a.verificationPort)},
      {"verificationConstant", a.verificationConstant},
      {"pushHost", at(a.pushPort)},
      {"shareLink", web + "/get"},
      {"webPage", web + "/"},
      {"socialPage", web + "/social"},
      {"termsHost", web},
  };
}

bool ClientSettingsWriter::merge(const std::filesystem::path& clientHome,
                                 const std::map<std::string, std::string>& values, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(clientHome, ec);
  if (ec) {
    error = "cannot make " + clientHome.string() + ": " + ec.message();
    return false;
  }
  const auto file = clientHome / kFileName;
  nlohmann::json settings = nlohmann::json::object();
  if (std::filesystem::exists(file, ec)) {
    if (std::filesystem::file_size(file, ec) > kMaxSettingsBytes || ec) {
      error = file.string() + " is too large to be a settings file; left as it is";
      return false;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    settings = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Without exceptions, a failed parse gives a discarded value, which is not an object; broken
    // JSON and an empty file therefore end here too.
    if (!settings.is_object()) {
      error = file.string() + " is not a JSON object; left as it is";
      return false;
    }
  }
  for (const auto& [key, value] : values) settings[key] = value;
  std::string text;
  try {
    // dump() throws on text that is not valid UTF-8.
    text = settings.dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    error = std::string("cannot write the settings: ") + e.what();
    return false;
  }
  return writeFileAtomically(file, text, error);
}

}  // namespace zuvo::services
