#pragma once
// A fresh home folder for a chat test, with the own identity set (the context of every chat id).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "contacts/PhoneContacts.h"
#include "platform/foundation/ScopedHome.h"
#include "tests/support/TempDir.h"

namespace zuvo::testing {

class ChatTestHome {
public:
  explicit ChatTestHome(const std::string& country = "us", const std::string& number = "5551234567")
      : home_(dir_.path()) {
    PhoneContacts::setMyCountryCode(country);
    PhoneContacts::setPhoneNumber(number);
  }

  // The folder that holds the whole home.
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path chatsFolder() const { return home_->documentsPath() / "chats"; }
  std::filesystem::path mediaFolder() const { return home_->documentsPath() / "media"; }

  // Names of the entries of a folder, sorted.
  static std::vector<std::string> names(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

private:
  TempDir dir_;
  platform::ScopedHome home_;
};

}  // namespace zuvo::testing
