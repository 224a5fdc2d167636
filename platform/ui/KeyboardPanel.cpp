/*
 * Keeps a flat list of keys for one page at a time and uses it for drawing, hit-testing and typing
 * alike. layoutPage() rebuilds that list; keyAt() maps a touch to a key, pressed_ holds the index
 * of the highlighted one, and pressKey() acts when the finger lifts. Shift and page switches stay
 * inside the panel, while the other keys go to the text input that is the window's first responder
 * at that moment. Labels are worked out from the current shift, page and return-key state rather
 * than stored.
 */
#include "platform/ui/KeyboardPanel.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/Canvas.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextMeasure.h"
#include "platform/ui/Window.h"

namespace zuvo::platform::ui {
namespace {

// Four rows of keys 34 points high, 8 apart, 6 from the edges; 320 points wide.
constexpr double kEdge = 6;
constexpr double kKeyHeight = 34;
constexpr double kRowPitch = 42;
constexpr double kKeyWidth = 28;
constexpr double kGap = 4;

const Color kBackground = Color::rgb(0.82, 0.84, 0.87);
const Color kCharacterKey = Color::whiteColor();
const Color kFunctionKey = Color::rgb(0.67, 0.70, 0.75);
const Color kPressedKey = Color::rgb(0.55, 0.58, 0.63);
const Color kLabel = Color::black();

// Row 3 starts at 6 + 3 * 42 = 132 and its keys end at 166, which leaves 6 points below them in
// the 172-point panel.
double rowY(int row) { return kEdge + row * kRowPitch; }

// A row of character keys, centred in `width`.
void characterRow(std::vector<KeyboardPanel::Key>& keys, std::string_view chars, int row, double width) {
  // n keys have n - 1 gaps, so one gap is taken off. Ten keys need 10 * 32 - 4 = 316 points and
  // start at x = 2; seven need 220 and start at x = 50.
  const double total = static_cast<double>(chars.size()) * (kKeyWidth + kGap) - kGap;
  double x = (width - total) / 2;
  for (char c : chars) {
    keys.push_back({KeyboardPanel::KeyKind::Character, std::string(1, c), Rect(x, rowY(row), kKeyWidth, kKeyHeight)});
    x += kKeyWidth + kGap;
  }
}

std::string returnLabel(ReturnKeyType type) {
  switch (type) {
    case ReturnKeyType::Go: return "Go";
    case ReturnKeyType::Next: return "Next";
    case ReturnKeyType::Search: return "Search";
    case ReturnKeyType::Send: return "Send";
    case ReturnKeyType::Done: return "Done";
    case ReturnKeyType::Default: break;
  }
  return "return";
}

}  // namespace

// Lays out the letters at once, so there are keys to draw and hit before prepareFor() is first
// called.
KeyboardPanel::KeyboardPanel() : View(Rect(0, 0, 320, kKeyboardHeight)) { layoutPage(Page::Letters); }

void KeyboardPanel::prepareFor(const TextInput& input) {
  returnKey_ = input.returnKeyType();
  shifted_ = false;
  const KeyboardType type = input.keyboardType();
  // Number and phone pads share a page, and a type not named here gets letters. layoutPage() also
  // asks for the redraw that shows a new Return label when the page stays the same.
  layoutPage(type == KeyboardType::NumberPad || type == KeyboardType::PhonePad ? Page::NumberPad
             : type == KeyboardType::NumbersAndPunctuation                     ? Page::Symbols
                                                                               : Page::Letters);
}

void KeyboardPanel::layoutPage(Page page) {
  page_ = page;
  // pressed_ is an index into keys_, so it must not survive a rebuild: it could darken an
  // unrelated key. References to the old keys end here too.
  pressed_ = -1;
  keys_.clear();
  const double width = 320;
  if (page == Page::NumberPad) {
    // Three columns and two gaps give (320 - 12 - 8) / 3 = 100 points a key. The digit 6 has i =
    // 5, so it lands in column 2 of row 1, at x = 214, y = 48.
    const double w = (width - 2 * kEdge - 2 * kGap) / 3;
    const char* digits = "123456789";
    for (int i = 0; i < 9; ++i) {
      keys_.push_back({KeyKind::Character, std::string(1, digits[i]),
                       Rect(kEdge + (i % 3) * (w + kGap), rowY(i / 3), w, kKeyHeight)});
    }
    keys_.push_back({KeyKind::Character, "0", Rect(kEdge + w + kGap, rowY(3), w, kKeyHeight)});
    keys_.push_back({KeyKind::Delete, {}, Rect(kEdge + 2 * (w + kGap), rowY(3), w, kKeyHeight)});
  } else {
    const bool letters = page == Page::Letters;
    characterRow(keys_, letters ? "qwertyuiop" : "1234567890", 0, width);
    characterRow(keys_, letters ? "asdfghjkl" : "-/:;()$&@", 1, width);
    characterRow(keys_, letters ? "zxcvbnm" : ".,?!'\"+", 2, width);
    const double side = 42;
    // Shift covers x from 2 to 44 and Delete from 276 to 318, on either side of the seven keys
    // between 50 and 270.
    if (letters) keys_.push_back({KeyKind::Shift, {}, Rect(2, rowY(2), side, kKeyHeight)});
    keys_.push_back({KeyKind::Delete, {}, Rect(width - 2 - side, rowY(2), side, kKeyHeight)});
    keys_.push_back({KeyKind::SwitchPage, {}, Rect(2, rowY(3), 60, kKeyHeight)});
    keys_.push_back({KeyKind::Space, " ", Rect(66, rowY(3), 182, kKeyHeight)});
    keys_.push_back({KeyKind::Return, {}, Rect(252, rowY(3), 66, kKeyHeight)});
  }
  setNeedsDisplay();
}

std::string KeyboardPanel::labelOf(const Key& key) const {
  switch (key.kind) {
    case KeyKind::Character: {
      std::string s = key.text;
      // toupper() is undefined for negative values other than EOF, hence the unsigned char
      // parameter.
      if (shifted_) std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
      return s;
    }
    case KeyKind::Space: return "space";
    case KeyKind::Shift: return "\u21e7";
    case KeyKind::Delete: return "\u232b";
    case KeyKind::Return: return returnLabel(returnKey_);
    case KeyKind::SwitchPage: return page_ == Page::Letters ? "123" : "ABC";
  }
  return {};
}

// Matches what is shown now: with shift on, "Q" is found and "q" is not.
Rect KeyboardPanel::frameOfKey(std::string_view label) const {
  for (const auto& k : keys_) {
    if (labelOf(k) == label) return k.frame;
  }
  return {};
}

// Looked up afresh for a key press, so a change of text input needs no bookkeeping here. Null when
// the panel is in no window or the first responder is not a TextInput.
TextInput* KeyboardPanel::target() const {
  Window* w = window();
  return w ? dynamic_cast<TextInput*>(w->firstResponder()) : nullptr;
}

void KeyboardPanel::pressKey(const Key& key) {
  // The key may change the page (and with it the key list) or end the editing: copy what is needed.
  const KeyKind kind = key.kind;
  // A character is typed as its label shows it, so shift applies. The space key's label is the
  // word "space", so it uses its text instead.
  const std::string typed = kind == KeyKind::Character ? labelOf(key) : key.text;
  if (kind == KeyKind::Shift) {
    shifted_ = !shifted_;
    setNeedsDisplay();
    return;
  }
  if (kind == KeyKind::SwitchPage) {
    shifted_ = false;
    layoutPage(page_ == Page::Letters ? Page::Symbols : Page::Letters);
    return;
  }
  TextInput* input = target();
  if (!input) return;
  // Holds the input until this method returns, even if its handler drops other references to it.
  auto keep = input->shared_from_this();
  switch (kind) {
    case KeyKind::Character:
    case KeyKind::Space:
      input->userInsert(typed);
      // Shift lasts for one typed key; a space uses it up too.
      if (shifted_) {
        shifted_ = false;
        setNeedsDisplay();
      }
      break;
    case KeyKind::Delete: input->userDeleteBackward(); break;
    case KeyKind::Return: input->userReturn(); break;
    default: break;
  }
}

const KeyboardPanel::Key* KeyboardPanel::keyAt(Point p) const {
  // A point in the gap between keys goes to the nearest key of its row, as on a phone.
  const Key* best = nullptr;
  double bestDistance = 1e9;
  for (const auto& k : keys_) {
    if (p.y < k.frame.y() - kGap || p.y > k.frame.maxY() + kGap) continue;
    const double dx = p.x < k.frame.x() ? k.frame.x() - p.x : p.x > k.frame.maxX() ? p.x - k.frame.maxX() : 0;
    // The strict comparison gives a tie to the earlier key: y = 44 lies within reach of rows 0 and
    // 1, and at equal dx row 0 wins. A point more than 4 points beside the nearest key hits
    // nothing.
    if (dx < bestDistance && dx <= kGap) {
      best = &k;
      bestDistance = dx;
    }
  }
  return best;
}

void KeyboardPanel::draw(Canvas& canvas, const Rect& b) const {
  canvas.fillRect(b, kBackground);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const Key& k = keys_[i];
    const bool character = k.kind == KeyKind::Character || k.kind == KeyKind::Space;
    const Color face = static_cast<int>(i) == pressed_ ? kPressedKey : character ? kCharacterKey : kFunctionKey;
    canvas.fillRoundedRect(k.frame.offsetBy(0, 1), 5, Color::rgb(0.53, 0.55, 0.58));  // the key's shadow
    canvas.fillRoundedRect(k.frame, 5, face);
    const std::string label = labelOf(k);
    const Font font = k.kind == KeyKind::Character || k.kind == KeyKind::Shift || k.kind == KeyKind::Delete
                          ? Font::system(18)
                          : Font::system(14);
    const double lineHeight = TextMeasure::lineHeight(font);
    Rect textRect(k.frame.x(), k.frame.y() + (k.frame.height() - lineHeight) / 2, k.frame.width(), lineHeight);
    canvas.drawText(label, textRect, font, kLabel, TextAlignment::Center, 1);
  }
}

void KeyboardPanel::touchesBegan(const Touch& touch) {
  const Key* k = keyAt(touch.locationIn(*this));
  // The vector is contiguous, so the pointer difference is the key's index.
  pressed_ = k ? static_cast<int>(k - keys_.data()) : -1;
  setNeedsDisplay();
}

void KeyboardPanel::touchesMoved(const Touch& touch) {
  const Key* k = keyAt(touch.locationIn(*this));
  const int now = k ? static_cast<int>(k - keys_.data()) : -1;
  if (now != pressed_) {
    pressed_ = now;
    setNeedsDisplay();
  }
}

// Types the key under the lifting finger, which need not be the one first touched. k points into
// keys_, which stays unchanged until pressKey() runs.
void KeyboardPanel::touchesEnded(const Touch& touch) {
  const Key* k = keyAt(touch.locationIn(*this));
  pressed_ = -1;
  setNeedsDisplay();
  if (k) pressKey(*k);
}

void KeyboardPanel::touchesCancelled(const Touch&) {
  pressed_ = -1;
  setNeedsDisplay();
}

}  // namespace zuvo::platform::ui
