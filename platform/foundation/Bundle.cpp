/*
 * Finds the resources folder and answers lookups in it. main() gathers the three places to look
 * and lets findResourcesDir pick one; the constructor then loads Info.json into info_ through
 * AtomicFile and parseJsonValue. The lookups after that are const and only read info_ or the file
 * system. Info that is missing or is not a dictionary is logged and leaves info_ empty.
 */
#include "platform/foundation/Bundle.h"

#include <cstdlib>

#include "platform/base/Log.h"
#include "platform/base/ValueJson.h"
#include "platform/foundation/AtomicFile.h"

#ifndef ZUVO_RESOURCES_DIR
// An empty default drops this place from the search, as isDirectory refuses an empty path. The
// same letters inside the getenv string are not touched by the macro.
#define ZUVO_RESOURCES_DIR ""
#endif

namespace zuvo::platform {
namespace {

constexpr std::string_view kTag = "Bundle";

bool isDirectory(const std::filesystem::path& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::is_directory(p, ec);
}

// One path component that stays inside its folder.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

Bundle::Bundle(std::filesystem::path resourcesDir) : resourcesDir_(std::move(resourcesDir)) {
  const auto infoPath = resourcesDir_ / "Info.json";
  // At most 1 MiB (1048576 bytes); a larger file is treated like a missing one.
  auto text = AtomicFile::read(infoPath, 1 << 20);
  if (!text) {
    logWarning(kTag, "no bundle info at " + infoPath.string());
    return;
  }
  auto value = parseJsonValue(*text);
  if (!value || !value->isDict()) {
    logWarning(kTag, "bundle info at " + infoPath.string() + " is not a JSON object; ignored");
    return;
  }
  info_ = std::move(*value->asDict());
}

Bundle& Bundle::main() {
  // The static's initialiser runs once even when threads race to it, so later changes to the
  // environment have no effect.
  static Bundle* bundle = [] {
    const char* env = std::getenv("ZUVO_RESOURCES_DIR");
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto dir = findResourcesDir(env ? env : "", ec ? std::filesystem::path() : exe, ZUVO_RESOURCES_DIR);
    if (dir.empty()) logError(kTag, "no resources folder found");
    // Never destroyed: other threads may read it while the process exits.
    return new Bundle(dir);
  }();
  return *bundle;
}

std::filesystem::path Bundle::findResourcesDir(std::string_view environmentValue,
                                               const std::filesystem::path& executablePath,
                                               const std::filesystem::path& compiledInDir) {
  // A value that names no folder is passed over without an error, and the search goes on.
  if (!environmentValue.empty() && isDirectory(std::filesystem::path(environmentValue))) {
    return std::filesystem::path(environmentValue);
  }
  if (!executablePath.empty()) {
    const auto exeDir = executablePath.parent_path();
    for (const char* rel : {"../resources", "../share/zuvo/resources"}) {
      // Normalising is purely textual: for /opt/zuvo/bin/app the candidates are
      // /opt/zuvo/resources and /opt/zuvo/share/zuvo/resources.
      const auto candidate = (exeDir / rel).lexically_normal();
      if (isDirectory(candidate)) return candidate;
    }
  }
  if (isDirectory(compiledInDir)) return compiledInDir;
  return {};
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view ext,
                                                             std::string_view directory) const {
  if (resourcesDir_.empty() || !isPlainName(name)) return std::nullopt;
  // A '/' would add path components. ".." needs no test, since ext follows a non-empty name and a
  // dot and so cannot form a component of its own.
  if (!ext.empty() && ext.find('/') != std::string_view::npos) return std::nullopt;
  std::filesystem::path folder = resourcesDir_;
  if (!directory.empty()) {
    for (const auto& part : std::filesystem::path(directory)) {
      // An absolute directory yields "/" as its first part and a trailing slash yields an empty
      // last part, so both are refused.
      if (!isPlainName(part.string())) return std::nullopt;
      folder /= part;
    }
  }
  std::string file(name);
  if (!ext.empty()) {
    file += '.';
    file += ext;
  }
  auto path = folder / file;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

// The pointer goes into info_, so it must not outlive the bundle.
const Value* Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  auto it = info_.find(key);
  return it == info_.end() ? nullptr : &it->second;
}

std::string Bundle::infoText(std::string_view key) const {
  const Value* v = objectForInfoDictionaryKey(key);
  return v ? v->textOr() : std::string();
}

std::string Bundle::version() const { return infoText("CFBundleVersion"); }
std::string Bundle::shortVersionString() const { return infoText("CFBundleShortVersionString"); }
std::string Bundle::displayName() const { return infoText("CFBundleDisplayName"); }
std::string Bundle::bundleName() const { return infoText("CFBundleName"); }

}  // namespace zuvo::platform
