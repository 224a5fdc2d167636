/*
 * Lays the values of a JSON file over built-in defaults and holds the settings object the whole
 * process currently uses. load() parses the file and hands its dictionary to fromDictionary(),
 * which starts from the defaults and judges entries one by one, so a bad entry costs only itself.
 * The current object is a shared pointer to const, swapped under a mutex: a reader keeps the
 * snapshot it got even after a later setCurrent().
 */
#include "platform/foundation/Settings.h"

#include <mutex>

#include "platform/base/Log.h"
#include "platform/base/ValueJson.h"
#include "platform/foundation/AtomicFile.h"

namespace zuvo::platform {
namespace {

constexpr std::string_view kTag = "Settings";

// Whether a file value may stand in for a known key's default.
bool acceptable(std::string_view key, const Value& value, const Value& fallback) {
  // The default's type decides first, so a screenHeight given as the text "480" is refused before
  // its number is looked at.
  if (value.type() != fallback.type()) return false;
  if (key == "audio") return value.textOr() == "device" || value.textOr() == "file";
  if (key == "screenHeight") return value.intOr(0) == 480 || value.intOr(0) == 568;
  return true;
}

std::mutex gCurrentMutex;
// Hands out a reference to the shared slot, so callers hold gCurrentMutex while they use it. The
// slot is never freed and so stays valid during static destruction.
std::shared_ptr<const Settings>& currentSlot() {
  static auto* slot = new std::shared_ptr<const Settings>(std::make_shared<const Settings>());
  return *slot;
}

}  // namespace

const ValueDict& Settings::defaults() {
  static const ValueDict* d = new ValueDict{
      {"discoveryHost", Value("127.0.0.1:47100")},
      {"verificationHost", Value("127.0.0.1:47104")},
      {"lookupHost", Value("127.0.0.1:47105")},
      {"pushHost", Value("127.0.0.1:47106")},
      {"caFile", Value("")},
      {"supportEmail", Value("support@zuvo.invalid")},
      {"shareLink", Value("http://127.0.0.1:47107/get")},
      {"webPage", Value("http://127.0.0.1:47107/")},
      {"socialPage", Value("http://127.0.0.1:47107/social")},
      {"termsHost", Value("http://127.0.0.1:47107")},
      {"analyticsKey", Value("")},
      {"crashCollectionId", Value("")},
      {"verificationConstant", Value("")},
      {"audio", Value("file")},
      {"screenHeight", Value(480)},
      {"photoLibraryFolder", Value("")},
  };
  return *d;
}

Settings::Settings() : values_(defaults()) {}

Settings Settings::fromDictionary(const ValueDict& values) {
  Settings s;
  for (const auto& [key, value] : values) {
    auto known = defaults().find(key);
    if (known == defaults().end()) {
      // Unknown keys are kept unchecked and without a log line; value() and text() can still find
      // them.
      s.values_[key] = value;
    } else if (acceptable(key, value, known->second)) {
      s.values_[key] = value;
    } else {
      logWarning(kTag, "setting \"" + key + "\" has an unusable value; using its default");
    }
  }
  return s;
}

Settings Settings::load(const std::filesystem::path& file) {
  std::error_code ec;
  // An absent file is a normal case and gives the defaults silently, while the failures below are
  // logged.
  if (!std::filesystem::exists(file, ec)) return Settings();
  auto text = AtomicFile::read(file, 1 << 20);
  if (!text) {
    logWarning(kTag, "cannot read " + file.string() + "; using the defaults");
    return Settings();
  }
  auto value = parseJsonValue(*text);
  if (!value || !value->isDict()) {
    logWarning(kTag, file.string() + " is not a JSON object; using the defaults");
    return Settings();
  }
  return fromDictionary(*value->asDict());
}

std::shared_ptr<const Settings> Settings::current() {
  std::lock_guard l(gCurrentMutex);
  return currentSlot();
}

void Settings::setCurrent(std::shared_ptr<const Settings> settings) {
  // Null stands for the defaults, so current() never returns a null pointer.
  if (!settings) settings = std::make_shared<const Settings>();
  std::lock_guard l(gCurrentMutex);
  currentSlot() = std::move(settings);
}

int Settings::screenHeight() const {
  // at() finds the key because every Settings starts as a copy of the defaults and entries are
  // only replaced or added.
  const Value* v = &values_.at("screenHeight");
  return static_cast<int>(v->intOr(568));
}

std::optional<Value> Settings::value(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// An absent key gives an empty string here; use value() to tell it from a stored empty text.
std::string Settings::text(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second.textOr();
}

}  // namespace zuvo::platform
