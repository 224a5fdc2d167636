#include "platform/addressbook/VCardImport.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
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
  bool quotedPrintable = false;    // ENCODING=QUOTED-PRINTABLE, or the bare 2.1 parameter
  std::string charset;             // CHARSET, as written; empty when none
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "=XX" is the byte XX; an "=" that starts no such pair stays as it is. Soft line breaks were
// joined before.
std::string decodeQuotedPrintable(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '=' && i + 2 < value.size()) {
      const int hi = hexDigit(value[i + 1]);
      const int lo = hexDigit(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

bool isUtf8Charset(std::string_view charset) {
  const std::string c = lower(charset);
  return c.empty() || c == "utf-8" || c == "utf8" || c == "us-ascii" || c == "ascii";
}

// The bytes in `charset`, as UTF-8; nullopt when the charset is unknown.
std::optional<std::string> fromCharset(std::string_view bytes, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(charset.c_str(), &status), ucnv_close);
  if (U_FAILURE(status) || !converter) return std::nullopt;
  status = U_ZERO_ERROR;
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

// A value as UTF-8 text, still escaped: quoted-printable decoded, then
// converted from its charset. Bytes that are no text in it become U+FFFD.
std::string decodedValue(std::string_view raw, const Property& p) {
  const std::string bytes = p.quotedPrintable ? decodeQuotedPrintable(raw) : std::string(raw);
  if (!isUtf8Charset(p.charset)) {
    if (auto converted = fromCharset(bytes, p.charset)) return validUtf8(*converted);
  }
  return validUtf8(bytes);
}

// "item1.TEL;TYPE=CELL,VOICE;PREF:+1 555" -> name TEL, types {cell, voice, pref}, value "+1 555".
std::optional<Property> parseLine(std::string_view line) {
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
    if (key == "encoding" || (eq == std::string::npos && lower(param) == "quoted-printable")) {
      if (lower(values) == "quoted-printable") p.quotedPrintable = true;
      continue;
    }
    if (key == "charset") {
      values.erase(std::remove(values.begin(), values.end(), '"'), values.end());
      p.charset = values;
      continue;
    }
    if (eq != std::string::npos && key != "type") continue;
    size_t start = 0;
    for (size_t k = 0; k <= values.size(); ++k) {
      if (k == values.size() || values[k] == ',') {
        std::string t = values.substr(start, k - start);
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
  // Values are made valid UTF-8 one by one, once their encoding and charset are known.
  const std::vector<std::string> lines = unfoldedLines(input, result.truncated);

  bool inCard = false;
  AddressBookPerson person;
  std::optional<std::string> formattedName;
  bool hasName = false;
  size_t values = 0;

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

  for (size_t line = 0; line < lines.size(); ++line) {
    if (result.people.size() >= kMaxCards) {
      result.truncated = true;
      break;
    }
    auto prop = parseLine(lines[line]);
    if (!prop) continue;
    if (prop->quotedPrintable) {
      // A soft line break ("=" at the end of a line) continues the value on the next line.
      while (!prop->value.empty() && prop->value.back() == '=' && line + 1 < lines.size()) {
        prop->value.pop_back();
        const std::string& next = lines[++line];
        if (prop->value.size() + next.size() > kMaxLineBytes) {
          result.truncated = true;
          break;
        }
        prop->value += next;
      }
    }
    // Decoded whole before it is split: in a multi-byte charset a byte of a character may look
    // like a separator or a backslash.
    const std::string value = trimmed(decodedValue(prop->value, *prop));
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
      if (++values > kMaxValuesPerCard) continue;  // the rest of an oversized card's entries
      // "tel:" URIs (a VALUE=uri form some writers use) keep only the number.
      if (prop->name == "TEL" && lower(entry->substr(0, 4)) == "tel:") {
        entry = nonEmpty(entry->substr(4));
        if (!entry) continue;
      }
      auto& list = prop->name == "TEL" ? person.phoneNumbers : person.emailAddresses;
      list.push_back(AddressBookValue{static_cast<int>(list.size()),
                                      prop->name == "TEL" ? phoneLabel(prop->types) : emailLabel(prop->types), *entry});
    }
  }
  if (inCard) finishCard();
  return result;
}

}  // namespace zuvo::platform
