#pragma once
// Writes the values a client needs to find the stand-ins into that client's settings.json, keeping
// every other key the file already holds.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace zuvo::services {

// Where the running stand-ins are, as a client reaches them.
struct StandInAddresses {
  std::string host;  // the address clients connect to
  std::uint16_t discoveryPort = 0;
  std::uint16_t verificationPort = 0;
  std::uint16_t lookupPort = 0;
  std::uint16_t pushPort = 0;
  std::uint16_t webPort = 0;
  std::string caFile;
  std::string verificationConstant;
};

class ClientSettingsWriter {
public:
  static constexpr const char* kFileName = "settings.json";

  // Merges `values` (key to text) into <clientHome>/settings.json. An absent file (and folder) is
  // created; an existing JSON object keeps its other keys. A file that is not a JSON object is left
  // as it is and reported, never overwritten. The new file is written to a temporary name, synced
  // and renamed over the old one.
  // The settings that point a client at the stand-ins: every host and link names the port its
  // stand-in really listens on.
  static std::map<std::string, std::string> settingsFor(const StandInAddresses& addresses);

  static bool merge(const std::filesystem::path& clientHome, const std::map<std::string, std::string>& values,
                    std::string& error);
};

}  // namespace zuvo::services
