#pragma once
// Locale-aware text: the current locale and time zone, folding for case- and diacritic-insensitive
// matching, and localized ordering. Built on ICU; all text is UTF-8 (invalid bytes count as U+FFFD).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::platform {

// The current locale, e.g. "en_US". Starts as the process environment's locale (LANG / LC_ALL);
// tests and the settings may set another.
std::string currentLocaleIdentifier();
void setCurrentLocaleIdentifier(std::string identifier);
// The region of a locale ("US" for "en_US"); nullopt when the locale names none.
std::optional<std::string> localeRegionCode(std::string_view localeIdentifier);
std::optional<std::string> currentLocaleRegionCode();

// The current time zone, e.g. "Europe/Berlin": an installed override, else the host's zone read
// afresh on every call (so a change of the machine's zone is followed).
std::string currentTimeZoneIdentifier();
// Overrides the host's zone; an empty identifier removes the override.
void setTimeZoneOverride(std::string identifier);

// Sets the locale and the time zone for the scope of a test, then restores both.
class ScopedLocale {
public:
  explicit ScopedLocale(std::string localeIdentifier, std::string timeZoneIdentifier = {});
  ~ScopedLocale();
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
  std::string previousLocale_;
  std::string previousZoneOverride_;
};

// Case- and diacritic-free form of a text for matching: case-folded ("ß" -> "ss"), decomposed, with
// every non-spacing mark removed, then composed again. Equal folds mean "equal ignoring case and
// diacritics"; containment of folds means containment in that sense.
std::string foldForMatching(std::string_view text);
bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view needle);
bool beginsWithIgnoringCaseAndDiacritics(std::string_view text, std::string_view needle);

// Upper case of a text in the given locale ("" = the current one).
std::string toUpperCase(std::string_view text, std::string_view localeIdentifier = {});
// The first user-perceived character of a text (a grapheme cluster); empty for an empty text.
std::string firstCharacter(std::string_view text);
// Number of Unicode code points.
size_t codePointCount(std::string_view text);

// Localized ordering of texts for one locale. Not thread-safe: one per thread.
class Collator {
public:
  // Primary strength ignores case and diacritics; tertiary tells them apart.
  enum class Strength { Primary, Secondary, Tertiary };

  explicit Collator(std::string_view localeIdentifier = {}, Strength strength = Strength::Tertiary);
  ~Collator();
  Collator(const Collator&) = delete;
  Collator& operator=(const Collator&) = delete;

  // <0, 0 or >0 as a sorts before, with or after b. Falls back to byte order when ICU has no
  // collator for the locale.
  int compare(std::string_view a, std::string_view b) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zuvo::platform
