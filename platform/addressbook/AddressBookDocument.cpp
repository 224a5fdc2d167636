#include "platform/addressbook/AddressBookDocument.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/base/ValueJson.h"

namespace zuvo::platform {

namespace {

using nlohmann::json;

// Nothing for a missing key or another type, so a number under "firstName" reads as no first name.
// An empty string is kept as a present but empty value.
std::optional<std::string> textField(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return validUtf8(it->get_ref<const std::string&>());
}

std::optional<Bytes> bytesField(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return base64Decode(it->get_ref<const std::string&>());
}

// Reads a list whose entries are either plain strings or objects with "value", "label" and "id".
// Unusable entries are skipped, and the others keep their order.
std::vector<AddressBookValue> multiValue(const json& object, const char* key) {
  std::vector<AddressBookValue> out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const json& entry : *it) {
    AddressBookValue v;
    // -1 marks an entry without a usable id; fixIdentifiers() later renumbers any list that
    // contains one.
    v.identifier = -1;
    if (entry.is_string()) {
      v.value = validUtf8(entry.get_ref<const std::string&>());
    } else if (entry.is_object()) {
      auto value = textField(entry, "value");
      if (!value) continue;
      v.value = *value;
      v.label = textField(entry, "label").value_or(std::string());
      auto id = entry.find("id");
      if (id != entry.end() && id->is_number_integer()) {
        const auto n = id->get<std::int64_t>();
        // Tested in 64 bits before narrowing, so an id too large for int counts as missing instead
        // of turning into another number.
        if (n >= 0 && n <= std::numeric_limits<int>::max()) v.identifier = static_cast<int>(n);
      }
    } else {
      continue;
    }
    if (v.value.empty()) continue;  // an entry without a value is no number or address
    out.push_back(std::move(v));
  }
  return out;
}

std::optional<AddressBookPerson> personFrom(const json& object) {
  if (!object.is_object()) return std::nullopt;
  AddressBookPerson p;
  p.recordId = 0;
  auto id = object.find("id");
  if (id != object.end() && id->is_number_integer()) {
    const auto n = id->get<std::int64_t>();
    if (n > 0 && n <= std::numeric_limits<std::int32_t>::max()) p.recordId = static_cast<std::int32_t>(n);
  }
  p.firstName = textField(object, "firstName");
  p.lastName = textField(object, "lastName");
  p.organization = textField(object, "organization");
  p.uid = textField(object, "uid");
  p.vcardDigest = textField(object, "vcard");
  p.phoneNumbers = multiValue(object, "phones");
  p.emailAddresses = multiValue(object, "emails");
  p.imageData = bytesField(object, "image");
  p.thumbnailData = bytesField(object, "thumbnail");
  return p;
}

json multiValueJson(const std::vector<AddressBookValue>& values) {
  json out = json::array();
  for (const auto& v : values) out.push_back({{"id", v.identifier}, {"label", v.label}, {"value", v.value}});
  return out;
}

// These names must match the ones authorizationFrom() accepts, or a saved status would read back
// as none.
const char* authorizationName(AddressBookAuthorizationStatus s) {
  switch (s) {
    case AddressBookAuthorizationStatus::NotDetermined: return "notDetermined";
    case AddressBookAuthorizationStatus::Restricted: return "restricted";
    case AddressBookAuthorizationStatus::Denied: return "denied";
    case AddressBookAuthorizationStatus::Authorized: return "authorized";
  }
  return "notDetermined";
}

std::optional<AddressBookAuthorizationStatus> authorizationFrom(const std::string& s) {
  if (s == "authorized") return AddressBookAuthorizationStatus::Authorized;
  if (s == "denied") return AddressBookAuthorizationStatus::Denied;
  if (s == "restricted") return AddressBookAuthorizationStatus::Restricted;
  if (s == "notDetermined") return AddressBookAuthorizationStatus::NotDetermined;
  return std::nullopt;
}

// Keeps the identifiers when they are all non-negative and distinct; otherwise the whole list is
// numbered by position. 5, 7 stays as it is, while 5, 5, 7 becomes 0, 1, 2, so even the valid 7
// changes.
void fixIdentifiers(std::vector<AddressBookValue>& values) {
  std::set<int> seen;
  bool unique = true;
  for (const auto& v : values) {
    if (v.identifier < 0 || !seen.insert(v.identifier).second) unique = false;
  }
  if (unique) return;
  for (size_t i = 0; i < values.size(); ++i) values[i].identifier = static_cast<int>(i);
}

}  // namespace

// Copies well-formed UTF-8 and puts U+FFFD in place of each byte that does not begin a valid
// sequence. The bytes E2 82 AC collect 2, then 130, then 8364 (U+20AC) and are copied as they
// stand.
std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    }
    // A length of 0 means a stray continuation byte or an impossible lead byte. The bounds test
    // keeps the loop below from reading past the end of a truncated sequence.
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid too.
    if (ok) {
      // The smallest code point that needs this length: C0 80 decodes to 0, below 0x80, and is
      // refused as overlong.
      const std::uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
    }
    if (ok) {
      out.append(reinterpret_cast<const char*>(s + i), len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a valid character right after a broken lead survives: E2 41
      // becomes U+FFFD and "A".
      ++i;
    }
  }
  return out;
}

// Makes record ids positive and unique and sorts by them, the order
// AddressBook::personWithRecordId() needs. The first person with a valid id keeps it, and later
// duplicates get new ones: 3, 0, 3 becomes 3, 4, 5.
void normalizeAddressBookPeople(std::vector<AddressBookPerson>& people) {
  std::set<std::int32_t> used;
  std::int32_t largest = 0;
  std::vector<size_t> needIds;
  // All valid ids are claimed before any new one is given out, so a person without an id cannot
  // take one that a later person already has.
  for (size_t i = 0; i < people.size(); ++i) {
    const std::int32_t id = people[i].recordId;
    if (id > 0 && used.insert(id).second) {
      largest = std::max(largest, id);
    } else {
      needIds.push_back(i);
    }
  }
  for (size_t i : needIds) {
    // Past the largest 32-bit id, take the lowest free ones.
    std::int32_t next = largest < std::numeric_limits<std::int32_t>::max() ? largest + 1 : 1;
    while (used.count(next)) ++next;
    people[i].recordId = next;
    used.insert(next);
    largest = std::max(largest, next);
  }
  for (auto& p : people) {
    fixIdentifiers(p.phoneNumbers);
    fixIdentifiers(p.emailAddresses);
  }
  std::stable_sort(people.begin(), people.end(),
                   [](const AddressBookPerson& a, const AddressBookPerson& b) { return a.recordId < b.recordId; });
}

std::optional<AddressBookDocument> AddressBookDocument::parse(std::string_view text, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<AddressBookDocument> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (text.size() > kMaxFileBytes) return fail("address book too large");
  json root = parseJson(text);
  if (root.is_discarded()) return fail("not JSON, or nested too deeply");
  AddressBookDocument doc;
  const json* people = nullptr;
  if (root.is_array()) {
    people = &root;
  } else if (root.is_object()) {
    auto it = root.find("people");
    if (it != root.end()) {
      if (!it->is_array()) return fail("\"people\" is not an array");
      people = &*it;
    }
    if (auto a = textField(root, "authorization")) doc.authorization = authorizationFrom(*a);
    if (auto f = textField(root, "nameOrder")) {
      if (*f == "lastFirst") doc.nameFormat = CompositeNameFormat::LastNameFirst;
      if (*f == "firstLast") doc.nameFormat = CompositeNameFormat::FirstNameFirst;
    }
    auto imported = root.find("importedVCards");
    if (imported != root.end() && imported->is_array()) {
      for (const json& h : *imported)
        if (h.is_string()) doc.importedVCards.push_back(validUtf8(h.get_ref<const std::string&>()));
    }
  } else {
    return fail("not a JSON object or array");
  }
  if (people) {
    if (people->size() > kMaxPeople) return fail("too many people");
    for (const json& entry : *people) {
      if (auto p = personFrom(entry)) doc.people.push_back(std::move(*p));
    }
  }
  normalizeAddressBookPeople(doc.people);
  return doc;
}

std::string AddressBookDocument::toJson() const {
  json root = json::object();
  if (authorization) root["authorization"] = authorizationName(*authorization);
  if (nameFormat) root["nameOrder"] = *nameFormat == CompositeNameFormat::LastNameFirst ? "lastFirst" : "firstLast";
  json list = json::array();
  for (const auto& p : people) {
    json o = {{"id", p.recordId}};
    if (p.firstName) o["firstName"] = *p.firstName;
    if (p.lastName) o["lastName"] = *p.lastName;
    if (p.organization) o["organization"] = *p.organization;
    if (p.uid) o["uid"] = *p.uid;
    if (p.vcardDigest) o["vcard"] = *p.vcardDigest;
    if (!p.phoneNumbers.empty()) o["phones"] = multiValueJson(p.phoneNumbers);
    if (!p.emailAddresses.empty()) o["emails"] = multiValueJson(p.emailAddresses);
    if (p.imageData) o["image"] = base64Encode(*p.imageData);
    if (p.thumbnailData) o["thumbnail"] = base64Encode(*p.thumbnailData);
    list.push_back(std::move(o));
  }
  root["people"] = std::move(list);
  if (!importedVCards.empty()) root["importedVCards"] = importedVCards;
  // Invalid UTF-8 never reaches here (reads replace it), but a writer must not throw regardless.
  return root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::int32_t AddressBookDocument::largestRecordId() const {
  // Stays 0 for an empty list, below every valid id.
  std::int32_t largest = 0;
  for (const auto& p : people) largest = std::max(largest, p.recordId);
  return largest;
}

void AddressBookDocument::append(std::vector<AddressBookPerson> newPeople) {
  for (auto& p : newPeople) {
    p.recordId = 0;  // fresh ids above every id already there
    people.push_back(std::move(p));
  }
  // Existing people stand first in the list and so keep their valid ids. With 1 and 4 present, two
  // added people get 5 and 6 in the order given.
  normalizeAddressBookPeople(people);
}

}  // namespace zuvo::platform
