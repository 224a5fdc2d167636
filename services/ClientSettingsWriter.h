#pragma once
// Writes the values a client needs to find the stand-ins into that client's settings.json, keeping
// every other key the file already holds.

#include <filesystem>
#include <map>
#include <string>

namespace zuvo::services {

class ClientSettingsWriter {
public:
  static constexpr const char* kFileName = "settings.json";

  // Merges `values` (key to text) into <clientHome>/settings.json. An absent file (and folder) is
  // created; an existing JSON object keeps its other keys. A file that is not a JSON object is left
  // as it is and reported, never overwritten. The new file is written to a temporary name, synced
  // and renamed over the old one.
  static bool merge(const std::filesystem::path& clientHome, const std::map<std::string, std::string>& values,
                    std::string& error);
};

}  // namespace zuvo::services
