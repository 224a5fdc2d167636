/*
 * Builds each event line whole, stamped and escaped, and hands it to the sink under a lock, so
 * that lines from several threads do not mix. The sink is standard output unless the constructor
 * is given another.
 */
#include "app/headless/HeadlessDriverOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/Clock.h"

namespace zuvo {

namespace {

// Length of the UTF-8 sequence starting at `s[i]`, or 0 when it is not a well-formed one.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  // The first byte gives the length. 80 to BF only continue a sequence, and C0, C1 and bytes above
  // F4 begin none.
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4;
  else
    return 0;
  // A sequence cut off by the end of the text counts as malformed.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

void writeAll(std::string_view line) {
  bool broken = false;  // a reader that went away: the rest is dropped
  while (!line.empty() && !broken) {
    // A write may take only part of the line, so the loop goes on with the rest; one interrupted
    // by a signal is tried again.
    const ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
    if (n > 0) {
      line.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      broken = true;
    }
  }
}

}  // namespace

HeadlessDriverOutput::HeadlessDriverOutput() : sink_(writeAll) {}

HeadlessDriverOutput::HeadlessDriverOutput(Sink sink) : sink_(std::move(sink)) {}

std::string HeadlessDriverOutput::oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\\') {
      // Doubled, so that a backslash in the text cannot be mistaken for the start of an escape.
      out += "\\\\";
      ++i;
    } else if (c == '\n') {
      out += "\\n";
      ++i;
    } else if (const std::size_t n = c >= 0x80 ? utf8Length(text, i) : 0; n != 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      char hex[8];
      // A tab, for example, becomes \x09.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      ++i;
    }
  }
  return out;
}

std::string HeadlessDriverOutput::stamp(double time) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", time);
  return buffer;
}

void HeadlessDriverOutput::event(std::string_view name, std::string_view detail, std::optional<double> time) {
  // The time is taken before the lock, so waiting for another writer does not shift it; lines may
  // therefore come out slightly out of time order.
  std::string line = stamp(time ? *time : platform::currentClock().monotonic());
  line += ' ';
  line += oneLine(name);
  if (!detail.empty()) {
    line += ' ';
    line += oneLine(detail);
  }
  line += '\n';
  std::lock_guard lock(mutex_);
  // Runs with mutex_ held, so a sink must not call event on the same object.
  sink_(line);
}

}  // namespace zuvo
