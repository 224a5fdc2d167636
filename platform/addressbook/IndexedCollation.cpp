/*
 * The constructor does all the building and lookups change nothing afterwards, so one instance can
 * be shared between callers. It walks ICU's buckets in order, gives each normal bucket a title and
 * records in a table which title belongs to which bucket. A lookup asks ICU for the key's bucket
 * and translates it through that table. The "#" title is added last in both outcomes, so its
 * position is the number of titles minus one.
 */
#include "platform/addressbook/IndexedCollation.h"

#include <unicode/alphaindex.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <mutex>

#include "platform/base/Log.h"
#include "platform/base/Text.h"

namespace zuvo::platform {

struct IndexedCollation::Impl {
  std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> index;
  // ICU bucket -> section (the "#" section for underflow, inflow and overflow buckets).
  std::vector<std::size_t> sectionOfBucket;
};

IndexedCollation::IndexedCollation(std::string localeIdentifier)
    : locale_(std::move(localeIdentifier)), impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::createFromName(locale_.c_str());
  icu::AlphabeticIndex builder(locale, status);
  if (U_SUCCESS(status)) builder.addLabels(icu::Locale::getEnglish(), status);
  if (U_SUCCESS(status)) impl_->index.reset(builder.buildImmutableIndex(status));
  if (U_FAILURE(status) || !impl_->index) {
    logWarning("collation", std::string("no alphabetic index for ") + locale_ + ": " + u_errorName(status));
    // An index that came with a failure status is dropped too, so a null index is the one sign by
    // which sectionForKey() recognises this state.
    impl_->index.reset();
    titles_ = {std::string(kOtherTitle)};
    return;
  }
  // The position of "#" is known only after the last title, so these buckets get a placeholder
  // first. Buckets underflow, A, B, overflow give the table 0, 0, 1, 0, which becomes 2, 0, 1, 2
  // after the loop.
  std::vector<std::size_t> otherBuckets;
  for (int32_t i = 0; i < impl_->index->getBucketCount(); ++i) {
    const icu::AlphabeticIndex::Bucket* bucket = impl_->index->getBucket(i);
    if (bucket && bucket->getLabelType() == U_ALPHAINDEX_NORMAL) {
      std::string label;
      bucket->getLabel().toUTF8String(label);
      impl_->sectionOfBucket.push_back(titles_.size());
      titles_.push_back(label);
    } else {
      otherBuckets.push_back(impl_->sectionOfBucket.size());
      impl_->sectionOfBucket.push_back(0);
    }
  }
  for (std::size_t b : otherBuckets) impl_->sectionOfBucket[b] = titles_.size();
  titles_.emplace_back(kOtherTitle);
}

IndexedCollation::~IndexedCollation() = default;

std::shared_ptr<const IndexedCollation> IndexedCollation::current() {
  static std::mutex mutex;
  static std::shared_ptr<const IndexedCollation> cached;
  const std::string locale = currentLocaleIdentifier();
  std::lock_guard lock(mutex);
  // Replacing the cached index leaves earlier callers unharmed, because their shared pointers keep
  // the old one alive.
  if (!cached || cached->localeIdentifier() != locale) cached = std::make_shared<const IndexedCollation>(locale);
  return cached;
}

std::optional<std::size_t> IndexedCollation::sectionForKey(std::string_view key) const {
  const std::size_t other = titles_.size() - 1;
  if (!impl_->index) return other;
  if (key.empty() || key == kOtherTitle) return other;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), static_cast<int32_t>(key.size())));
  const int32_t bucket = impl_->index->getBucketIndex(text, status);
  if (U_FAILURE(status) || bucket < 0 || static_cast<std::size_t>(bucket) >= impl_->sectionOfBucket.size())
    return std::nullopt;
  return impl_->sectionOfBucket[static_cast<std::size_t>(bucket)];
}

std::optional<std::string> IndexedCollation::sectionTitleForKey(std::string_view key) const {
  auto section = sectionForKey(key);
  if (!section || *section >= titles_.size()) return std::nullopt;
  return titles_[*section];
}

}  // namespace zuvo::platform
