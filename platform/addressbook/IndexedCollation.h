#pragma once
// The alphabetical index of a locale, for grouping names into sections: the section titles (the
// locale's index letters followed by "#"), the titles of the side index, and the section a key
// falls into. Letters outside the locale's alphabet, digits, signs and the empty key fall into
// "#". Built on ICU's alphabetic index; Latin letters are always indexed too. Thread-safe.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::platform {

class IndexedCollation {
public:
  static constexpr std::string_view kOtherTitle = "#";

  // The index of the current locale (made again when the current locale changes).
  static std::shared_ptr<const IndexedCollation> current();
  explicit IndexedCollation(std::string localeIdentifier);
  ~IndexedCollation();
  IndexedCollation(const IndexedCollation&) = delete;
  IndexedCollation& operator=(const IndexedCollation&) = delete;

  const std::string& localeIdentifier() const { return locale_; }
  const std::vector<std::string>& sectionTitles() const { return titles_; }
  const std::vector<std::string>& sectionIndexTitles() const { return titles_; }
  // The section of a key (its collation string is the key itself); nullopt only when ICU is unusable.
  std::optional<std::size_t> sectionForKey(std::string_view key) const;
  // The title of that section, or nothing.
  std::optional<std::string> sectionTitleForKey(std::string_view key) const;

private:
  struct Impl;
  std::string locale_;
  std::vector<std::string> titles_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zuvo::platform
