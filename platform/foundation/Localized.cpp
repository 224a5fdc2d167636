/*
 * Looks up display texts in a table loaded from a JSON file and fills "%@" placeholders in format
 * strings. The shared table is built on the first lookup and only read afterwards. Formatting does
 * not consult the table, so a caller looks up the format first and then passes it on with its
 * arguments.
 */
#include "platform/foundation/Localized.h"

#include "platform/base/Log.h"
#include "platform/base/ValueJson.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"

namespace zuvo::platform {
namespace {

constexpr std::string_view kTag = "Localized";

// Scans left to right and appends to a separate output, which is why inserted arguments are not
// scanned again. With the arguments "3" and "10", "%@ of %@, 5%%" becomes "3 of 10, 5%%".
// Arguments left over at the end are dropped.
template <class Args>
std::string fill(std::string_view format, const Args& args) {
  std::string out;
  out.reserve(format.size());
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char d = format[i + 1];
    if (d == '@' && next != args.end()) {
      out += std::string_view(*next);
      ++next;
      ++i;
    } else if (d == '%' || d == '@') {
      // "%%" is one token and stays as it is, so "%%@" is not a placeholder.
      out += c;
      out += d;
      ++i;
    } else {
      // Only the '%' is consumed here; the character after it goes through the loop as ordinary
      // text.
      out += c;
    }
  }
  return out;
}

}  // namespace

Localized::Localized(const std::filesystem::path& file) {
  auto text = AtomicFile::read(file, 16 << 20);
  if (!text) {
    logWarning(kTag, "no strings table at " + file.string());
    return;
  }
  auto value = parseJsonValue(*text);
  if (!value || !value->isDict()) {
    logWarning(kTag, "strings table " + file.string() + " is not a JSON object; ignored");
    return;
  }
  table_ = std::move(*value->asDict());
}

const Localized& Localized::main() {
  // The static initializer runs once even when threads race for the first call. The table is never
  // deleted, so references to it stay valid during process exit.
  static const Localized* table = [] {
    if (auto path = Bundle::main().pathForResource("en", "json", "strings")) return new Localized(*path);
    logWarning(kTag, "no strings table in the bundle");
    return new Localized();
  }();
  return *table;
}

std::string Localized::lookup(std::string_view key) const {
  auto it = table_.find(key);
  if (it == table_.end() || !it->second.isText()) return std::string(key);
  return *it->second.asText();
}

// True for an entry of any kind, so a key whose value is not a text is contained although lookup()
// returns the key itself.
bool Localized::contains(std::string_view key) const { return table_.find(key) != table_.end(); }

std::string localized(std::string_view key) { return Localized::main().lookup(key); }

std::string formatString(std::string_view format, std::initializer_list<std::string_view> args) {
  return fill(format, args);
}

std::string formatString(std::string_view format, const std::vector<std::string>& args) { return fill(format, args); }

}  // namespace zuvo::platform
