/*
 * Turns vCard text into people in stages: the input is cut to size, repaired as UTF-8 and unfolded
 * into logical lines, then each line is split into a name, types and a raw value. parse() runs
 * over these properties as a small state machine, in which BEGIN opens a card and END, another
 * BEGIN or the end of the input closes it. Values stay escaped until they have been split into
 * components, since the escapes decide which separators count.
 */
#include "platform/addressbook/VCardImport.h"

#include <algorithm>
#include <string>

#include "platform/addressbook/AddressBookDocument.h"

namespace zuvo::platform {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through intact and
  // the process locale has no influence.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has(const std::vector<std::string>& types, std::string_view t) {
  return std::find(types.begin(), types.end(), t) != types.end();
}

// Splits at separators that are not escaped with a backslash.
std::vector<std::string> splitUnescaped(std::string_view value, char separator) {
  // Starting with one part means the result is never empty, even for an empty value; parse()
  // relies on this when it takes element 0.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // The backslash and its partner are copied as a pair and left for unescape(): "a\;b;c" gives
    // "a\;b" and "c". A lone backslash at the end is an ordinary character.
    if (c == '\\' && i + 1 < value.size()) {
      parts.back() += c;
      parts.back() += value[++i];
    } else if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      // Consuming both characters at once keeps an escaped backslash from starting another escape:
      // two backslashes followed by "n" give one backslash and an "n", not a line break.
      const char next = value[++i];
      out += (next == 'n' || next == 'N') ? '\n' : next;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::string trimmed(std::string s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t start = 0;
  while (start < s.size() && blank(s[start])) ++start;
  return s.substr(start);
}

std::optional<std::string> nonEmpty(std::string s) {
  s = trimmed(std::move(s));
  if (s.empty()) return std::nullopt;
  return s;
}

struct Property {
  std::string name;                // upper-case, without group
  std::vector<std::string> types;  // lower-case TYPE values (and bare parameters)
  std::string value;               // raw, still escaped
};

// "item1.TEL;TYPE=CELL,VOICE;PREF:+1 555" -> name TEL, types {cell, voice, pref}, value "+1 555".
std::optional<Property> parseLine(std::string_view line) {
  // The value starts at the first colon outside double quotes, so a quoted parameter may itself
  // contain colons.
  size_t colon = std::string_view::npos;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos) return std::nullopt;
  Property p;
  p.value = std::string(line.substr(colon + 1));
  std::string_view head = line.substr(0, colon);
  std::vector<std::string> params;
  {
    size_t start = 0;
    // The extra pass at i == head.size() stores the last piece. It also guarantees at least one
    // element, which params.front() needs.
    for (size_t i = 0; i <= head.size(); ++i) {
      if (i == head.size() || head[i] == ';') {
        params.emplace_back(head.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  std::string name = params.front();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(dot + 1);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  p.name = name;
  for (size_t i = 1; i < params.size(); ++i) {
    std::string param = params[i];
    const size_t eq = param.find('=');
    std::string key = lower(eq == std::string::npos ? std::string() : param.substr(0, eq));
    std::string values = eq == std::string::npos ? param : param.substr(eq + 1);
    // Parameters with a key other than TYPE are skipped, while a bare one such as "PREF" is read
    // as a type itself.
    if (eq != std::string::npos && key != "type") continue;
    size_t start = 0;
    for (size_t k = 0; k <= values.size(); ++k) {
      if (k == values.size() || values[k] == ',') {
        std::string t = values.substr(start, k - start);
        // Quotes are removed after the split at commas, so TYPE="cell,voice" yields cell and voice
        // rather than one combined type.
        t.erase(std::remove(t.begin(), t.end(), '"'), t.end());
        if (!t.empty()) p.types.push_back(lower(t));
        start = k + 1;
      }
    }
  }
  return p;
}

// Joins folded lines: a line break followed by one blank or tab continues the line.
std::vector<std::string> unfoldedLines(std::string_view text, bool& truncated) {
  std::vector<std::string> lines;
  std::string current;
  bool overlong = false;
  size_t i = 0;
  // Ends the current line and resets the state for the next; the explicit clear() is needed
  // because a moved-from string has no specified content.
  auto finish = [&] {
    if (!overlong) lines.push_back(std::move(current));
    current.clear();
    overlong = false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      size_t next = i + 1;
      // CR LF counts as one break; otherwise the LF would end a second, empty line and hide the
      // blank that marks a fold.
      if (c == '\r' && next < text.size() && text[next] == '\n') ++next;
      if (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
        i = next + 1;  // folded: drop the break and the one blank
        continue;
      }
      finish();
      i = next;
      continue;
    }
    // A line of exactly kMaxLineBytes is kept; one more byte condemns it. Reading goes on to the
    // line's end, folds included, so that its remainder is not mistaken for a new property.
    if (current.size() >= VCardImport::kMaxLineBytes) {
      overlong = true;  // the whole line is dropped
      truncated = true;
    } else {
      current += c;
    }
    ++i;
  }
  // The last line may lack a line break.
  if (!current.empty() || overlong) finish();
  return lines;
}

}  // namespace

// The first match wins, so the order is the rule: fax is tested before the places, and cell before
// home, which makes {home, cell} "mobile".
std::string VCardImport::phoneLabel(const std::vector<std::string>& types) {
  const bool fax = has(types, "fax");
  if (fax && has(types, "work")) return "work fax";
  if (fax && has(types, "home")) return "home fax";
  if (fax) return "other fax";
  if (has(types, "cell")) return "mobile";
  if (has(types, "pager")) return "pager";
  if (has(types, "main")) return "main";
  if (has(types, "home")) return "home";
  if (has(types, "work")) return "work";
  return "other";
}

std::string VCardImport::emailLabel(const std::vector<std::string>& types) {
  if (has(types, "home")) return "home";
  if (has(types, "work")) return "work";
  return "other";
}

VCardImportResult VCardImport::parse(std::string_view input) {
  VCardImportResult result;
  if (input.size() > kMaxInputBytes) {
    input = input.substr(0, kMaxInputBytes);
    result.truncated = true;
  }
  // Repair follows the cut because the cut can fall inside a multi-byte character.
  const std::string text = validUtf8(input);
  const std::vector<std::string> lines = unfoldedLines(text, result.truncated);

  bool inCard = false;
  AddressBookPerson person;
  std::optional<std::string> formattedName;
  bool hasName = false;
  size_t values = 0;

  // Closes the open card. It may leave person moved-from, so the next card must begin with a fresh
  // one, as the BEGIN branch ensures.
  auto finishCard = [&] {
    if (!hasName && !person.organization && formattedName) person.firstName = formattedName;
    const bool usable = person.firstName || person.lastName || person.organization || !person.phoneNumbers.empty() ||
                        !person.emailAddresses.empty();
    if (usable) {
      result.people.push_back(std::move(person));
    } else {
      ++result.skippedCards;
    }
  };

  for (const std::string& raw : lines) {
    // Only people that were kept count towards this cap; skipped cards do not.
    if (result.people.size() >= kMaxCards) {
      result.truncated = true;
      break;
    }
    auto prop = parseLine(raw);
    if (!prop) continue;
    const std::string value = trimmed(prop->value);
    if (prop->name == "BEGIN" && lower(value) == "vcard") {
      if (inCard) finishCard();  // a card without END ends where the next begins
      inCard = true;
      person = AddressBookPerson{};
      formattedName.reset();
      hasName = false;
      values = 0;
      continue;
    }
    if (!inCard) continue;
    if (prop->name == "END" && lower(value) == "vcard") {
      finishCard();
      inCard = false;
      continue;
    }
    if (prop->name == "N") {
      // Splitting comes before unescaping, or an escaped semicolon inside a family name would cut
      // it in two.
      const auto parts = splitUnescaped(value, ';');
      person.lastName = nonEmpty(unescape(parts[0]));
      person.firstName = parts.size() > 1 ? nonEmpty(unescape(parts[1])) : std::nullopt;
      hasName = person.lastName || person.firstName;
    } else if (prop->name == "FN") {
      formattedName = nonEmpty(unescape(value));
    } else if (prop->name == "UID") {
      person.uid = nonEmpty(unescape(value));
    } else if (prop->name == "ORG") {
      person.organization = nonEmpty(unescape(splitUnescaped(value, ';')[0]));
    } else if (prop->name == "TEL" || prop->name == "EMAIL") {
      auto entry = nonEmpty(unescape(value));
      if (!entry) continue;
      // Phones and e-mail addresses share this count, and blank entries have already been passed
      // over without being counted.
      if (++values > kMaxValuesPerCard) continue;  // the rest of an oversized card's entries
      // "tel:" URIs (a VALUE=uri form some writers use) keep only the number.
      if (prop->name == "TEL" && lower(entry->substr(0, 4)) == "tel:") {
        // A bare "tel:" leaves nothing and is skipped, though it has used up one of the card's
        // counted entries.
        entry = nonEmpty(entry->substr(4));
        if (!entry) continue;
      }
      auto& list = prop->name == "TEL" ? person.phoneNumbers : person.emailAddresses;
      // The first member is the entry's position in its own list, so the second phone gets 1 even
      // when e-mail addresses stand between the two.
      list.push_back(AddressBookValue{static_cast<int>(list.size()),
                                      prop->name == "TEL" ? phoneLabel(prop->types) : emailLabel(prop->types), *entry});
    }
  }
  if (inCard) finishCard();
  return result;
}

}  // namespace zuvo::platform
