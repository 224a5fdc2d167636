#pragma once
// A search field in a bar, with an optional Cancel button, telling a weak delegate about edits,
// the search key and Cancel. Typing goes into its text field.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

class Button;
class SearchBar;
class TextField;

class SearchBarDelegate {
public:
  virtual ~SearchBarDelegate() = default;
  virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
  virtual void searchBarTextDidBeginEditing(SearchBar&) {}
  virtual void searchBarTextDidEndEditing(SearchBar&) {}
  virtual void searchBarTextDidChange(SearchBar&, const std::string& /*text*/) {}
  virtual void searchBarSearchButtonClicked(SearchBar&) {}
  virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

class SearchBar : public View {
public:
  static constexpr double kHeight = 44;

  explicit SearchBar(const Rect& frame = {});
  ~SearchBar() override;
  static std::shared_ptr<SearchBar> create(const Rect& frame = {}) { return std::make_shared<SearchBar>(frame); }
  const char* className() const override { return "SearchBar"; }

  const std::string& text() const;
  void setText(std::string text);  // fires nothing
  const std::string& placeholder() const;
  void setPlaceholder(std::string placeholder);
  bool showsCancelButton() const { return showsCancel_; }
  void setShowsCancelButton(bool shows, bool animated = false);

  void setDelegate(std::weak_ptr<SearchBarDelegate> delegate) { delegate_ = std::move(delegate); }
  SearchBarDelegate* delegate() const { return delegate_.lock().get(); }

  TextField& textField() { return *field_; }
  Button& cancelButton() { return *cancel_; }

  // User input: the Cancel button.
  void userCancel();

  void layoutSubviews() override;
  void draw(Canvas& canvas, const Rect& bounds) const override;

private:
  class FieldDelegate;
  std::shared_ptr<TextField> field_;
  std::shared_ptr<Button> cancel_;
  std::shared_ptr<FieldDelegate> fieldDelegate_;
  std::weak_ptr<SearchBarDelegate> delegate_;
  bool showsCancel_ = false;
};

}  // namespace zuvo::platform::ui
