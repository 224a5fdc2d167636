#pragma once
// Localized strings. The English text is the key; the table is resources/strings/en.json, one JSON
// object of key to text. A key without an entry shows the key itself.
//
// formatString() is our own "%@" formatter: each "%@" takes the next argument, in order; every other
// '%' stays as it is ("%d", "%s", "100%", "%%"), and a "%@" without an argument left stays "%@".
// Arguments are inserted verbatim and never scanned again. Outside text never reaches printf.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Value.h"

namespace zuvo::platform {

class Localized {
public:
  // A table read from `file`; a missing or malformed file gives an empty table, with a log line.
  explicit Localized(const std::filesystem::path& file);
  Localized() = default;

  // The application's table, from the bundle's strings/en.json.
  static const Localized& main();

  // The entry for `key`, or the key itself when there is none (or it is not a text).
  std::string lookup(std::string_view key) const;
  bool contains(std::string_view key) const;
  size_t size() const { return table_.size(); }

private:
  ValueDict table_;
};

// Localized::main().lookup(key).
std::string localized(std::string_view key);

std::string formatString(std::string_view format, std::initializer_list<std::string_view> args);
std::string formatString(std::string_view format, const std::vector<std::string>& args);

}  // namespace zuvo::platform
