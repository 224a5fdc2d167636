#pragma once
// Formatting dates as text with ICU: the locale's own styles ("Jan 5, 2026, 3:04 PM") or a fixed
// pattern ("dd/MM/yyyy"). A formatter is not thread-safe: each thread uses its own.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace zuvo::platform {

class DateFormatter {
public:
  enum class Style { None, Short, Medium, Long, Full };

  // The locale's styles for the date and the time part; "" = the current locale. The time zone
  // starts as the current one.
  DateFormatter(Style dateStyle, Style timeStyle, std::string_view localeIdentifier = {});
  // A fixed ICU pattern ("dd/MM/yyyy", "HH:mm"); the locale only picks the digits and names.
  static DateFormatter withPattern(std::string_view pattern, std::string_view localeIdentifier = "en_US_POSIX");

  ~DateFormatter();
  DateFormatter(DateFormatter&&) noexcept;
  DateFormatter& operator=(DateFormatter&&) noexcept;

  // An unknown identifier falls back to UTC (ICU's own rule).
  void setTimeZone(std::string_view timeZoneIdentifier);
  std::string timeZone() const;

  // Empty when the formatter could not be made (an unusable pattern).
  std::string format(Date date) const;
  // Reads a text written in this formatter's form; nullopt when it does not parse.
  std::optional<Date> parse(std::string_view text) const;

private:
  DateFormatter();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zuvo::platform
