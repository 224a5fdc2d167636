#pragma once
// The application bundle: its info (resources/Info.json) and its resource files.
//
// The resources folder is, in this order: the folder named by the environment variable
// ZUVO_RESOURCES_DIR; "../resources" or "../share/zuvo/resources" next to the executable; the
// source tree's resources folder compiled in. The first that exists is used.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace zuvo::platform {

class Bundle {
public:
  // A bundle over a resources folder; its info is read from Info.json there (missing or malformed
  // info leaves every info value empty, with a log line).
  explicit Bundle(std::filesystem::path resourcesDir);

  // The application's bundle, found as described above on first use.
  static Bundle& main();

  // The folder choice above, for given inputs (empty inputs are skipped).
  static std::filesystem::path findResourcesDir(std::string_view environmentValue,
                                                const std::filesystem::path& executablePath,
                                                const std::filesystem::path& compiledInDir);

  const std::filesystem::path& resourcesPath() const { return resourcesDir_; }

  // The file "<name>.<ext>" (just "<name>" when ext is empty) in the resources folder or in its
  // sub-folder `directory`; nullopt when there is no such regular file. Names that would leave the
  // resources folder (absolute, "..", or holding a '/') are refused.
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view ext,
                                                       std::string_view directory = {}) const;

  const ValueDict& infoDictionary() const { return info_; }
  // The info value under `key`, or nullptr.
  const Value* objectForInfoDictionaryKey(std::string_view key) const;

  std::string version() const;             // "CFBundleVersion", the build version
  std::string shortVersionString() const;  // "CFBundleShortVersionString"
  std::string displayName() const;         // "CFBundleDisplayName"
  std::string bundleName() const;          // "CFBundleName"

private:
  std::string infoText(std::string_view key) const;

  std::filesystem::path resourcesDir_;
  ValueDict info_;
};

}  // namespace zuvo::platform
