#pragma once
// The discovery service's answer: "key=value" lines read into a table, and what the client takes
// from it. The body is outside input: a host or a port that could not be connected to is left out,
// so the caller treats the answer as one without an address.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo {

struct DiscoveryReply {
  static constexpr std::size_t kMaxLineLength = 255;
  static constexpr std::size_t kMaxFieldLength = 127;

  // Line by line, each up to its "\n" (a last line without one counts too). A line longer than 255
  // bytes ends the reading. A line is split at its first "=": the key before it, the value up to the
  // next "=" or the end of the line; a line without "=" is a key with an empty value. Keys and
  // values are cut to 127 bytes (never inside a UTF-8 sequence); a key that had to be cut gets an
  // empty value. A later line with the same key replaces an earlier one.
  static std::map<std::string, std::string, std::less<>> readTable(std::string_view body);

  // True when, after leading white space (and, before digits, an optional sign and leading zeros),
  // the text begins with Y, y, T, t or a digit from 1 to 9.
  static bool boolValue(std::string_view text);
  // Leading white space, an optional sign and decimal digits (clamped to the 32-bit range); 0 when
  // there are no digits.
  static std::int32_t intValue(std::string_view text);
  // A host name or address text the client may connect to: not empty, no blanks, no control bytes.
  static bool isUsableHost(std::string_view host);
  // Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
  static bool isValidUtf8(std::string_view bytes);

  // The reading of a body (valid UTF-8 assumed; the caller checks it first).
  static DiscoveryReply parse(std::string_view body);

  bool success = false;
  std::optional<std::string> reason;  // present only when not empty
  std::optional<std::string> host;    // present only when usable
  std::optional<std::int32_t> port;   // present only when within 1 to 65535
};

}  // namespace zuvo
