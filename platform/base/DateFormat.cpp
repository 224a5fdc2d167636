/*
 * Wraps one ICU date format, kept behind a private struct. Both ways of building one pick a
 * locale, try to create the ICU object and then set the current time zone. When creation fails the
 * pointer stays null, and the zone, format and parse methods check for that and give an empty
 * result. Text crosses between UTF-8 and ICU's UTF-16, and dates between seconds and ICU's
 * milliseconds.
 */
#include "platform/base/DateFormat.h"

#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/base/Text.h"

namespace zuvo::platform {

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
  switch (style) {
    case DateFormatter::Style::None: return icu::DateFormat::kNone;
    case DateFormatter::Style::Short: return icu::DateFormat::kShort;
    case DateFormatter::Style::Medium: return icu::DateFormat::kMedium;
    case DateFormatter::Style::Long: return icu::DateFormat::kLong;
    case DateFormatter::Style::Full: return icu::DateFormat::kFull;
  }
  // Reached only by a number outside the enum; that half of the text is then left out.
  return icu::DateFormat::kNone;
}

icu::Locale localeFor(std::string_view identifier) {
  const std::string id = identifier.empty() ? currentLocaleIdentifier() : std::string(identifier);
  return icu::Locale::createFromName(id.c_str());
}

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

struct DateFormatter::Impl {
  std::unique_ptr<icu::DateFormat> format;
};

DateFormatter::DateFormatter() : impl_(std::make_unique<Impl>()) {}

DateFormatter::DateFormatter(Style dateStyle, Style timeStyle, std::string_view localeIdentifier)
    : impl_(std::make_unique<Impl>()) {
  impl_->format.reset(
      icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), localeFor(localeIdentifier)));
  setTimeZone(currentTimeZoneIdentifier());
}

DateFormatter DateFormatter::withPattern(std::string_view pattern, std::string_view localeIdentifier) {
  DateFormatter f;
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(fromUtf8(pattern), localeFor(localeIdentifier), status);
  // A rejected pattern leaves the format null, so the setTimeZone call below does nothing and the
  // caller gets an inert formatter.
  if (U_SUCCESS(status)) f.impl_->format = std::move(format);
  f.setTimeZone(currentTimeZoneIdentifier());
  return f;
}

// Defaulted here because unique_ptr needs the complete Impl. A moved-from formatter has no Impl,
// so it may only be destroyed or assigned to.
DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

void DateFormatter::setTimeZone(std::string_view timeZoneIdentifier) {
  if (!impl_->format) return;
  // createTimeZone returns a new object and adoptTimeZone takes ownership of it, so nothing is
  // deleted here.
  impl_->format->adoptTimeZone(icu::TimeZone::createTimeZone(fromUtf8(timeZoneIdentifier)));
}

std::string DateFormatter::timeZone() const {
  if (!impl_->format) return {};
  icu::UnicodeString id;
  impl_->format->getTimeZone().getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

std::string DateFormatter::format(Date date) const {
  if (!impl_->format) return {};
  icu::UnicodeString text;
  // UDate counts milliseconds: 1.5 seconds becomes 1500.
  impl_->format->format(static_cast<UDate>(date.secondsSince1970 * 1000.0), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<Date> DateFormatter::parse(std::string_view text) const {
  if (!impl_->format) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString u = fromUtf8(text);
  icu::ParsePosition pos(0);
  const UDate d = impl_->format->parse(u, pos);
  // ICU may stop before the end of the text, so the position must also reach its length. With
  // "dd/MM/yyyy", "05/01/2026x" stops at 10 of 11 and gives nullopt.
  if (U_FAILURE(status) || pos.getErrorIndex() >= 0 || pos.getIndex() != u.length()) return std::nullopt;
  return Date{d / 1000.0};
}

}  // namespace zuvo::platform
