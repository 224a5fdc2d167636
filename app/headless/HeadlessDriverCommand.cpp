/*
 * Turns one line of text into a command, an error text, or neither for a blank or comment line.
 * parse() cleans the line, splits it into words and picks a branch by the first word: talk, wait,
 * state and scroll have their own checks, two tables cover commands taking free text or an index,
 * and the rest accept no arguments. The helpers report bad input as an empty optional or false,
 * and parse() words the error. Nothing is kept between calls.
 */
#include "app/headless/HeadlessDriverCommand.h"

#include <charconv>
#include <cmath>

namespace zuvo {

namespace {

// The words are views into `line`, not copies, so they are valid only as long as its bytes are.
// restAfterVerb() relies on this to locate the command word.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // After trailing blanks the scan ends with nothing collected; this test keeps an empty word
    // out, so callers may read a word's first character.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Digits, optionally after one leading '+'.
bool isPhoneNumber(std::string_view word) {
  // The plus sign does not count toward the length limit, and a lone "+" is refused because
  // nothing remains after it.
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty() || word.size() > HeadlessDriverCommand::kMaxNumberLength) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<double> parseSeconds(std::string_view word) {
  double value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars stops at the first character it cannot use, so "5s" is caught by comparing the end
  // pointer. It also accepts "inf" and "nan", which the finite check refuses.
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
  if (value < 0 || value > HeadlessDriverCommand::kMaxWaitSeconds) return std::nullopt;
  return value;
}

// The rest of the line after the command word and the blanks that follow it.
std::string_view restAfterVerb(std::string_view line, std::string_view verb) {
  // For "  tap  Send now" the word starts at offset 2 and is 3 long, so the rest begins at 5 and
  // becomes "Send now" once its blanks are gone. `verb` must be a view into `line`, or the pointer
  // difference has no meaning.
  const std::size_t start = static_cast<std::size_t>(verb.data() - line.data()) + verb.size();
  std::string_view rest = line.substr(start);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  return rest;
}

std::optional<int> parseIndex(std::string_view word, int lowest) {
  int value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // Refuses "1.5" and "3x", where parsing stops early, and "+3", since from_chars takes no plus
  // sign. A value too large for int arrives as an error code.
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  if (value < lowest || value > HeadlessDriverCommand::kMaxIndex) return std::nullopt;
  return value;
}

HeadlessDriverParsed fail(std::string error) { return {std::nullopt, std::move(error)}; }

HeadlessDriverParsed ok(HeadlessDriverCommand command) { return {std::move(command), {}}; }

}  // namespace

HeadlessDriverParsed HeadlessDriverCommand::parse(std::string_view line) {
  // Input with CRLF line ends leaves the carriage return here, where the check below would refuse
  // it as a control character.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Read as unsigned so that the bytes of UTF-8 text, 0x80 and up, do not turn negative and fall
  // below 0x20. Tabs pass because they separate words.
  for (unsigned char c : line) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return fail("control characters in the command");
  }
  const auto w = words(line);
  // Leading blanks are already gone, so an indented "# note" is a comment too. The empty result
  // has neither command nor error, and the caller skips the line silently.
  if (w.empty() || w.front().front() == '#') return {};
  const std::string_view verb = w.front();
  const std::size_t args = w.size() - 1;

  auto bare = [&](Kind kind) -> HeadlessDriverParsed {
    if (args != 0) return fail(std::string(verb) + " takes no arguments");
    HeadlessDriverCommand c;
    c.kind = kind;
    return ok(std::move(c));
  };

  if (verb == "talk") {
    if (args == 0) return fail("talk needs at least one number");
    if (args > kMaxNumbers) return fail("talk takes at most " + std::to_string(kMaxNumbers) + " numbers");
    HeadlessDriverCommand c;
    c.kind = Kind::Talk;
    // One bad number refuses the whole command; no call goes out to just the valid ones.
    for (std::size_t i = 1; i < w.size(); ++i) {
      if (!isPhoneNumber(w[i])) {
        return fail("not a phone number: " + std::string(w[i].substr(0, 40)) + " (digits, at most " +
                    std::to_string(kMaxNumberLength) + ")");
      }
      c.numbers.emplace_back(w[i]);
    }
    return ok(std::move(c));
  }
  if (verb == "wait") {
    if (args != 1) return fail("wait needs one number of seconds");
    const auto seconds = parseSeconds(w[1]);
    if (!seconds) return fail("wait needs seconds from 0 to 3600, not " + std::string(w[1].substr(0, 40)));
    HeadlessDriverCommand c;
    c.kind = Kind::Wait;
    c.seconds = *seconds;
    return ok(std::move(c));
  }
  struct TextVerb {
    const char* name;
    Kind kind;
    const char* what;
  };
  static constexpr TextVerb kTextVerbs[] = {
      {"tap", Kind::Tap, "a text"},
      {"hold", Kind::Hold, "a text"},
      {"type", Kind::Type, "a text"},
      {"alert", Kind::Alert, "a button title"},
      {"sheet", Kind::Sheet, "a button title"},
      {"row", Kind::Row, "a text"},
      {"delete", Kind::Delete, "a text"},
      {"switch", Kind::Switch, "a text"},
      {"push", Kind::Push, "a JSON payload"},
      {"snapshot", Kind::Snapshot, "a file name"},
      {"pick", Kind::Pick, "a file name"},
  };
  for (const auto& tv : kTextVerbs) {
    if (verb != tv.name) continue;
    if (args == 0) return fail(std::string(verb) + " needs " + tv.what);
    HeadlessDriverCommand c;
    c.kind = tv.kind;
    // Taken from the line and not joined from the words, so inner runs of blanks and trailing
    // blanks survive, as a JSON payload or an exact title may need.
    c.text = std::string(restAfterVerb(line, verb));
    return ok(std::move(c));
  }
  struct IndexVerb {
    const char* name;
    Kind kind;
    int lowest;
  };
  // The last value is the lowest index accepted: "segment 0" is valid, while "focus 0" is answered
  // with "focus needs one number from 1 to 10000".
  static constexpr IndexVerb kIndexVerbs[] = {{"focus", Kind::Focus, 1},
                                              {"segment", Kind::Segment, 0},
                                              {"notification", Kind::Notification, 1},
                                              {"rowat", Kind::RowAt, 1}};
  for (const auto& iv : kIndexVerbs) {
    if (verb != iv.name) continue;
    // A wrong number of arguments becomes the same empty value as a bad number, so both get one
    // message.
    const auto index = args == 1 ? parseIndex(w[1], iv.lowest) : std::nullopt;
    if (!index) {
      return fail(std::string(verb) + " needs one number from " + std::to_string(iv.lowest) + " to " +
                  std::to_string(kMaxIndex));
    }
    HeadlessDriverCommand c;
    c.kind = iv.kind;
    c.index = *index;
    return ok(std::move(c));
  }
  if (verb == "state") {
    if (args != 1 || (w[1] != "active" && w[1] != "inactive" && w[1] != "background")) {
      return fail("state needs active, inactive or background");
    }
    HeadlessDriverCommand c;
    c.kind = Kind::State;
    c.text = std::string(w[1]);
    return ok(std::move(c));
  }
  if (verb == "scroll") {
    if (args != 1 || (w[1] != "up" && w[1] != "down" && w[1] != "top" && w[1] != "bottom")) {
      return fail("scroll needs up, down, top or bottom");
    }
    HeadlessDriverCommand c;
    c.kind = Kind::Scroll;
    c.text = std::string(w[1]);
    return ok(std::move(c));
  }
  // Extra words are refused here, not ignored: "back now" gives "back takes no arguments".
  if (verb == "screen") return bare(Kind::Screen);
  if (verb == "lift") return bare(Kind::Lift);
  if (verb == "return") return bare(Kind::Return);
  if (verb == "back") return bare(Kind::Back);
  if (verb == "press") return bare(Kind::Press);
  if (verb == "release") return bare(Kind::Release);
  if (verb == "end") return bare(Kind::End);
  if (verb == "help") return bare(Kind::Help);
  if (verb == "quit") return bare(Kind::Quit);
  // Matching is exact and case-sensitive, so "Quit" ends up here. The echoed word is cut to 40
  // bytes to keep the event line short.
  return fail("unknown command: " + std::string(verb.substr(0, 40)) + " (try help)");
}

// Sent with the "ready" line and as the answer to help. The text is separate from the tables in
// parse(), so a new command has to be added in both places.
std::string HeadlessDriverCommand::usage() {
  return "commands: talk NUMBER... | press | release | end | wait SECONDS | help | quit | screen | tap TEXT | "
         "hold TEXT | lift | focus N | type TEXT | return | back | alert TITLE | sheet TITLE | row TEXT | rowat N | "
         "delete TEXT | segment N | switch TEXT | scroll up|down|top|bottom | state active|inactive|background | "
         "push JSON | notification N | snapshot FILE | pick FILE";
}

}  // namespace zuvo
