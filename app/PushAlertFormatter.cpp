/*
 * Fills the format in a single pass; inserted argument texts are not scanned again, so a "%@"
 * inside one stays as it is.
 */
#include "app/PushAlertFormatter.h"

#include <cmath>
#include <cstdio>

namespace zuvo {

namespace {

std::string argumentText(const platform::ValueArray& args, std::size_t index) {
  if (index >= args.size()) return {};
  const platform::Value& v = args[index];
  if (const auto* text = v.asText()) return *text;
  if (v.isInt()) return std::to_string(*v.asInt());
  if (v.isDouble()) {
    const double d = *v.asDouble();
    if (!std::isfinite(d)) return {};
    char buffer[64];
    // "%g" keeps six significant digits: 2.5 gives "2.5" and 1234567.0 gives "1.23457e+06".
    std::snprintf(buffer, sizeof buffer, "%g", d);
    return buffer;
  }
  return {};
}

}  // namespace

std::string formatPushAlert(std::string_view format, const platform::ValueArray& args) {
  std::string out;
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '@') {
      // Only a plain "%@" advances `next`; numbered positions leave it alone.
      out += argumentText(args, next++);
      i += 2;
      continue;
    }
    // "%N$@": a position counted from 1, a few digits at most.
    std::size_t j = i + 1;
    std::size_t position = 0;
    // At most four digits are read, so "%12345$@" stops at the 5, finds no '$' and is copied
    // unchanged.
    while (j < format.size() && j - i <= 4 && format[j] >= '0' && format[j] <= '9') {
      position = position * 10 + static_cast<std::size_t>(format[j] - '0');
      ++j;
    }
    // "%2$@" takes args[1]; the test for at least 1 keeps "%0$@" from wrapping below zero.
    if (j > i + 1 && j + 1 < format.size() && format[j] == '$' && format[j + 1] == '@' && position >= 1) {
      out += argumentText(args, position - 1);
      i = j + 2;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace zuvo
