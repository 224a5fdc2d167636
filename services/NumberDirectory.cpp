/*
 * Reduces a loosely written destination and each stored phone number to digits, scores every pair
 * and returns a copy of the best user. Users live in a vector in the order they were added, and a
 * key index beside it keeps duplicates out. The lookup and the text reported for an unknown peer
 * share one parser, so that text shows the country and digits that were really compared. Nothing
 * here locks, so callers must keep add() from overlapping with other calls.
 */
#include "services/NumberDirectory.h"

#include <cctype>

namespace zuvo::services {
namespace {

// The cast matters: std::tolower is undefined for a negative char, which bytes above 0x7F can be.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Destination {
  std::string country;
  std::string digits;
};

// "US#555-1234" gives {"us", "5551234"}. With "#" in first place there is no country to take, so
// the sender's is used with the digits after it.
Destination parseDestination(std::string_view destination, std::string_view senderCountry) {
  const auto hash = destination.find('#');
  if (hash != std::string_view::npos && hash > 0) {
    return {lower(destination.substr(0, hash)), NumberDirectory::digitsOf(destination.substr(hash + 1))};
  }
  const auto number = hash == std::string_view::npos ? destination : destination.substr(hash + 1);
  return {lower(senderCountry), NumberDirectory::digitsOf(number)};
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string withoutLeadingZeros(const std::string& digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string() : digits.substr(first);
}

// 0 for no match; higher is better.
int score(const Destination& d, const UserNumber& user) {
  const std::string digits = NumberDirectory::digitsOf(user.phoneNumber);
  if (digits.empty()) return 0;
  int s = 0;
  if (digits == d.digits) {
    s = 3;
  } else {
    // "05551234567" against "495551234567" compares "5551234567" with the longer string's end and
    // scores 1.
    const std::string a = withoutLeadingZeros(digits);
    const std::string b = withoutLeadingZeros(d.digits);
    const std::string& shorter = a.size() < b.size() ? a : b;
    const std::string& longer = a.size() < b.size() ? b : a;
    if (shorter.size() >= NumberDirectory::kMinLooseDigits && endsWith(longer, shorter)) s = 1;
  }
  // The bonus is a single point so that a loose match in the same country (2) stays below an exact
  // one abroad (3).
  if (s > 0 && lower(user.countryCode) == d.country) ++s;
  return s;
}

}  // namespace

void NumberDirectory::add(const UserNumber& user) {
  // emplace leaves an existing key alone; the stored value is the position the user is about to
  // take in users_.
  auto [it, inserted] = index_.emplace(user.key(), users_.size());
  if (inserted) users_.push_back(user);
}

std::optional<UserNumber> NumberDirectory::match(std::string_view destination, std::string_view senderCountry) const {
  const Destination d = parseDestination(destination, senderCountry);
  if (d.digits.empty()) return std::nullopt;
  const UserNumber* best = nullptr;
  int bestScore = 0;
  for (const auto& user : users_) {
    const int s = score(d, user);
    // Strictly greater, so the earliest of equal users stays and a score of 0 is never chosen.
    if (s > bestScore) {
      best = &user;
      bestScore = s;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string NumberDirectory::unknownPeerText(std::string_view destination, std::string_view senderCountry) {
  const Destination d = parseDestination(destination, senderCountry);
  return d.country + "#" + d.digits;
}

std::string NumberDirectory::digitsOf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

}  // namespace zuvo::services
