#pragma once
// The client's settings: values of the installation that the code must not hard-code, read from
// settings.json of the home folder. A key that is absent, or holds a value of the wrong type or
// outside its allowed values, takes its default; a file that is not a JSON object is ignored whole
// (with a log line). Keys the client does not know are kept and readable through value().
//
// The defaults point at the local stand-ins on loopback, on this port scheme:
//   47100 discovery (HTTP)        47104 verification (HTTPS)
//   47101 control (TCP)           47105 contacts lookup (HTTPS)
//   47102 media relay (UDP)       47106 push and SMS
//   47103 storage (HTTP)          47107 web pages (share link, web page, social page, terms)
// The control and media addresses come from discovery and the control server, not from here.
// Secrets (analyticsKey, crashCollectionId, verificationConstant) default to empty: the stand-ins'
// launcher writes the values they need into each client's settings.json.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace zuvo::platform {

class Settings {
public:
  // Every key at its default.
  Settings();

  // Reads `file`; an absent file gives the defaults silently, a malformed one the defaults with a log
  // line. Values are never logged (some are secrets), only key names.
  static Settings load(const std::filesystem::path& file);
  // Builds settings from a parsed file's object, with the same checks as load().
  static Settings fromDictionary(const ValueDict& values);

  // The process-wide settings: the defaults until a home folder is made current (HomeFolder).
  static std::shared_ptr<const Settings> current();
  static void setCurrent(std::shared_ptr<const Settings> settings);

  std::string discoveryHost() const { return text("discoveryHost"); }        // host:port
  std::string verificationHost() const { return text("verificationHost"); }  // host:port, https
  std::string lookupHost() const { return text("lookupHost"); }              // host:port, https
  std::string pushHost() const { return text("pushHost"); }                  // host:port, http: push and SMS
  std::string caFile() const { return text("caFile"); }                      // empty: system store
  std::string supportEmail() const { return text("supportEmail"); }
  std::string shareLink() const { return text("shareLink"); }
  std::string webPage() const { return text("webPage"); }
  std::string socialPage() const { return text("socialPage"); }
  std::string termsHost() const { return text("termsHost"); }  // "/tos" is appended by callers
  std::string analyticsKey() const { return text("analyticsKey"); }
  std::string crashCollectionId() const { return text("crashCollectionId"); }
  std::string verificationConstant() const { return text("verificationConstant"); }
  std::string audio() const { return text("audio"); }  // "device" or "file"
  int screenHeight() const;                            // 480 or 568
  // The folder the photo library shows; empty (the default) means the desktop's pictures folder.
  std::string photoLibraryFolder() const { return text("photoLibraryFolder"); }

  // The effective value of any key (known keys after defaults and checks), or nullopt.
  std::optional<Value> value(std::string_view key) const;
  const ValueDict& values() const { return values_; }

  // The defaults alone, for tests and for writing a fresh settings file.
  static const ValueDict& defaults();

private:
  std::string text(std::string_view key) const;

  ValueDict values_;
};

}  // namespace zuvo::platform
