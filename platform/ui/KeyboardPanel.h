#pragma once
// The on-screen keyboard the window shows while a text view holds it: a compact phone-like layout
// of lettered keys (letters, a digits-and-punctuation page, and a number pad for number fields).
// A tap on a key types into the window's first responder: its character, a space, Backspace,
// Return; Shift makes the next letter a capital, "123" / "ABC" switch pages.

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"

namespace zuvo::platform::ui {

class KeyboardPanel : public View {
public:
  enum class Page { Letters, Symbols, NumberPad };
  enum class KeyKind { Character, Space, Shift, Delete, Return, SwitchPage };
  struct Key {
    KeyKind kind = KeyKind::Character;
    std::string text;  // what a character key types (lower case on the letters page)
    Rect frame;        // in the keyboard's coordinates
  };

  KeyboardPanel();
  const char* className() const override { return "KeyboardPanel"; }

  // Follows the text view that now holds the keyboard: its keyboard type picks the page, its return
  // key type the Return key's label; shift is released.
  void prepareFor(const TextInput& input);
  Page page() const { return page_; }
  bool isShifted() const { return shifted_; }
  const std::vector<Key>& keys() const { return keys_; }
  // The label a key shows ("q" or "Q", "space", "return", "123", ...).
  std::string labelOf(const Key& key) const;
  // The frame of the key showing `label` (keyboard coordinates); an empty rectangle when none does.
  Rect frameOfKey(std::string_view label) const;

  // Acts as a tap on `key` would.
  void pressKey(const Key& key);

  void draw(Canvas& canvas, const Rect& bounds) const override;
  void touchesBegan(const Touch& touch) override;
  void touchesMoved(const Touch& touch) override;
  void touchesEnded(const Touch& touch) override;
  void touchesCancelled(const Touch& touch) override;

private:
  void layoutPage(Page page);
  const Key* keyAt(Point point) const;
  TextInput* target() const;

  Page page_ = Page::Letters;
  bool shifted_ = false;
  ReturnKeyType returnKey_ = ReturnKeyType::Default;
  std::vector<Key> keys_;
  int pressed_ = -1;  // the key under the finger, drawn darker
};

}  // namespace zuvo::platform::ui
