/*
 * Turns a reply body into the few fields discovery needs. parse() first reads the body into a
 * table, then looks up its keys and converts and checks each field on its own, so one that is
 * absent or rejected keeps its default without spoiling the others. The functions share no state
 * and read views of the caller's body; the table and the result own copies of the text.
 */
#include "net/DiscoveryReply.h"

#include <limits>

namespace zuvo {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view skipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  return text.substr(i);
}

// At most `limit` bytes of the text, shortened further so no UTF-8 sequence is split. `cut` tells
// whether anything was left out.
std::string_view cutTo(std::string_view text, std::size_t limit, bool& cut) {
  cut = text.size() > limit;
  if (!cut) return text;
  // text[end] is the first byte left out. While it is a continuation byte the cut moves back to
  // its lead byte: a two-byte character at offsets 126 and 127 with limit 127 gives a cut at 126.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::map<std::string, std::string, std::less<>> DiscoveryReply::readTable(std::string_view body) {
  std::map<std::string, std::string, std::less<>> table;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::size_t newline = body.find('\n', pos);
    const std::size_t end = newline == std::string_view::npos ? body.size() : newline;
    const std::string_view line = body.substr(pos, end - pos);
    // Entries read before the overlong line stay in the table; the lines after it are not looked
    // at.
    if (line.size() > kMaxLineLength) break;
    pos = newline == std::string_view::npos ? body.size() : newline + 1;

    const std::size_t equals = line.find('=');
    std::string_view key = line.substr(0, equals);
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = line.substr(equals + 1);
      // "a=b=c" gives key "a" and value "b"; the rest is dropped.
      value = value.substr(0, value.find('='));
    }
    bool keyCut = false, valueCut = false;
    key = cutTo(key, kMaxFieldLength, keyCut);
    value = keyCut ? std::string_view() : cutTo(value, kMaxFieldLength, valueCut);
    table.insert_or_assign(std::string(key), std::string(value));
  }
  return table;
}

bool DiscoveryReply::boolValue(std::string_view text) {
  text = skipBlanks(text);
  if (text.empty()) return false;
  const char first = text.front();
  if (first == 'Y' || first == 'y' || first == 'T' || first == 't') return true;
  std::size_t i = 0;
  // "-007" passes the sign and the zeros and is true at the 7; "0" and a lone "+" run out of text
  // and are false.
  if (text[i] == '+' || text[i] == '-') ++i;
  while (i < text.size() && text[i] == '0') ++i;
  return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

std::int32_t DiscoveryReply::intValue(std::string_view text) {
  text = skipBlanks(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulates toward the limit of its sign and stays there.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                      : std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping after each digit keeps the 64-bit product from overflowing however many digits
    // follow: "99999999999" ends at 2147483647. The negative limit is one larger, so the smallest
    // 32-bit value is reached as well.
    if (value > limit) value = limit;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

bool DiscoveryReply::isUsableHost(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative and
    // be refused as control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  return true;
}

bool DiscoveryReply::isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the body
    // is refused and not read past.
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Two-byte overlong forms are already excluded by the lead range starting at 0xC2. Longer ones
    // show only in the decoded value: E0 80 80 decodes to 0, below 0x800, and is refused.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

DiscoveryReply DiscoveryReply::parse(std::string_view body) {
  const auto table = readTable(body);
  DiscoveryReply reply;
  if (auto it = table.find("success"); it != table.end()) reply.success = boolValue(it->second);
  if (auto it = table.find("reason"); it != table.end() && !it->second.empty()) reply.reason = it->second;
  if (auto it = table.find("host"); it != table.end() && isUsableHost(it->second)) reply.host = it->second;
  if (auto it = table.find("port"); it != table.end()) {
    // Text without digits gives 0 and "70000" exceeds the range, so both leave the port unset;
    // "80abc" gives 80.
    const std::int32_t port = intValue(it->second);
    if (port >= 1 && port <= 65535) reply.port = port;
  }
  return reply;
}

}  // namespace zuvo
