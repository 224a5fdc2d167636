/*
 * Converts UTF-8 to ICU's UTF-16 strings and back for folding, upper-casing, character splitting
 * and locale lookups. The current locale and the zone override share one mutex-guarded state,
 * which is consulted whenever a caller gives an empty locale identifier. Where ICU fails, folding,
 * splitting and ordering fall back to a simpler result instead of reporting an error.
 */
#include "platform/base/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <mutex>

namespace zuvo::platform {

namespace {

// localeSet tells a locale not yet read from one set to an empty string. An empty zoneOverride
// means no override.
struct LocaleState {
  std::mutex mutex;
  bool localeSet = false;
  std::string locale;
  std::string zoneOverride;
};

LocaleState& localeState() {
  static LocaleState state;
  return state;
}

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// An empty identifier takes the state's mutex through currentLocaleIdentifier(), so this must not
// be called with that mutex held.
icu::Locale localeFor(std::string_view identifier) {
  const std::string id = identifier.empty() ? currentLocaleIdentifier() : std::string(identifier);
  return icu::Locale::createFromName(id.c_str());
}

}  // namespace

std::string currentLocaleIdentifier() {
  auto& s = localeState();
  std::lock_guard lock(s.mutex);
  // ICU's default is read on first use and then kept; only setCurrentLocaleIdentifier changes it
  // afterwards.
  if (!s.localeSet) {
    s.locale = icu::Locale::getDefault().getName();
    s.localeSet = true;
  }
  return s.locale;
}

void setCurrentLocaleIdentifier(std::string identifier) {
  auto& s = localeState();
  std::lock_guard lock(s.mutex);
  s.locale = std::move(identifier);
  s.localeSet = true;
}

std::optional<std::string> localeRegionCode(std::string_view localeIdentifier) {
  const std::string id(localeIdentifier);
  icu::Locale locale = icu::Locale::createFromName(id.c_str());
  const char* country = locale.getCountry();
  // "de_DE" gives "DE", while plain "de" has an empty country and gives nullopt.
  if (locale.isBogus() || !country || !*country) return std::nullopt;
  return std::string(country);
}

std::optional<std::string> currentLocaleRegionCode() { return localeRegionCode(currentLocaleIdentifier()); }

std::string currentTimeZoneIdentifier() {
  {
    auto& s = localeState();
    std::lock_guard lock(s.mutex);
    if (!s.zoneOverride.empty()) return s.zoneOverride;
  }
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  if (zone) zone->getID(id);
  std::string text = toUtf8(id);
  // "Etc/Unknown" is ICU's name for a zone it could not determine; it and a failed detection both
  // become "UTC".
  if (text.empty() || text == "Etc/Unknown") return "UTC";
  return text;
}

void setTimeZoneOverride(std::string identifier) {
  auto& s = localeState();
  std::lock_guard lock(s.mutex);
  s.zoneOverride = std::move(identifier);
}

ScopedLocale::ScopedLocale(std::string localeIdentifier, std::string timeZoneIdentifier)
    : previousLocale_(currentLocaleIdentifier()) {
  {
    auto& s = localeState();
    std::lock_guard lock(s.mutex);
    previousZoneOverride_ = s.zoneOverride;
  }
  setCurrentLocaleIdentifier(std::move(localeIdentifier));
  // An empty zone argument leaves an override that is already installed in force.
  if (!timeZoneIdentifier.empty()) setTimeZoneOverride(std::move(timeZoneIdentifier));
}

ScopedLocale::~ScopedLocale() {
  setCurrentLocaleIdentifier(previousLocale_);
  setTimeZoneOverride(previousZoneOverride_);
}

// For example "É" folds to "é", decomposes to "e" plus U+0301, loses the mark and ends as "e".
// When ICU fails, the result is the text as far as the steps got.
std::string foldForMatching(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString folded = fromUtf8(text);
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  if (U_FAILURE(status)) return toUtf8(folded);
  icu::UnicodeString decomposed = nfd->normalize(folded, status);
  if (U_FAILURE(status)) return toUtf8(folded);
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    // Steps over one or two UTF-16 units, so a surrogate pair is handled as one code point.
    i += U16_LENGTH(c);
  }
  // Composing again rejoins what decomposition split without marks, such as Hangul syllables.
  icu::UnicodeString composed = nfc->normalize(bare, status);
  return toUtf8(U_FAILURE(status) ? bare : composed);
}

// A needle that folds to nothing, being empty or made only of non-spacing marks, is found in every
// text.
bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view needle) {
  return foldForMatching(text).find(foldForMatching(needle)) != std::string::npos;
}

bool beginsWithIgnoringCaseAndDiacritics(std::string_view text, std::string_view needle) {
  return foldForMatching(text).starts_with(foldForMatching(needle));
}

std::string toUpperCase(std::string_view text, std::string_view localeIdentifier) {
  icu::UnicodeString u = fromUtf8(text);
  // The locale matters: in Turkish "i" becomes a dotted capital.
  u.toUpper(localeFor(localeIdentifier));
  return toUtf8(u);
}

std::string firstCharacter(std::string_view text) {
  if (text.empty()) return {};
  icu::UnicodeString u = fromUtf8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without a break iterator the first code point stands in for the whole cluster.
  if (U_FAILURE(status) || !it) return toUtf8(u.tempSubString(0, U16_LENGTH(u.char32At(0))));
  it->setText(u);
  // The first boundary after 0: for "e", a combining accent and "x" it is 2, so the accent stays
  // with its letter.
  const int32_t end = it->following(0);
  return toUtf8(u.tempSubString(0, end == icu::BreakIterator::DONE ? u.length() : end));
}

size_t codePointCount(std::string_view text) {
  size_t n = 0;
  // Skips UTF-8 continuation bytes (binary 10xxxxxx): "é" is C3 A9 and counts once. The text is
  // not validated.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

struct Collator::Impl {
  std::unique_ptr<icu::Collator> collator;
};

Collator::Collator(std::string_view localeIdentifier, Strength strength) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->collator.reset(icu::Collator::createInstance(localeFor(localeIdentifier), status));
  if (U_FAILURE(status)) {
    // A null collator makes compare() use byte order.
    impl_->collator.reset();
    return;
  }
  switch (strength) {
    case Strength::Primary: impl_->collator->setStrength(icu::Collator::PRIMARY); break;
    case Strength::Secondary: impl_->collator->setStrength(icu::Collator::SECONDARY); break;
    case Strength::Tertiary: impl_->collator->setStrength(icu::Collator::TERTIARY); break;
  }
}

Collator::~Collator() = default;

int Collator::compare(std::string_view a, std::string_view b) const {
  if (impl_->collator) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        impl_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                     icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
  }
  // Also reached when ICU's comparison fails. The sign is reduced to -1, 0 or 1, as in the ICU
  // branch.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace zuvo::platform
