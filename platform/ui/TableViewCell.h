#pragma once
// A row of a table view. Built-in styles lay out a text label, a detail label and an image; cells
// from interface files add their own views to the content view and are found by tag. A cell leaving
// the screen goes to its table's reuse pool under its reuse identifier; prepareForReuse() is called
// when it is taken out again.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

class ImageView;
class Label;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class CellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class CellSelectionStyle { None, Blue, Gray };

class TableViewCell : public View {
public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});
  static std::shared_ptr<TableViewCell> create(TableViewCellStyle style, std::string reuseIdentifier) {
    return std::make_shared<TableViewCell>(style, std::move(reuseIdentifier));
  }
  const char* className() const override { return "TableViewCell"; }

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }

  View& contentView() { return *content_; }
  Label& textLabel();
  // Absent (nullptr) for the default style.
  Label* detailTextLabel();
  ImageView& imageView();

  CellAccessoryType accessoryType() const { return accessory_; }
  void setAccessoryType(CellAccessoryType type);
  std::shared_ptr<View> accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> view);
  CellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(CellSelectionStyle style) { selectionStyle_ = style; }

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated = false);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated = false);
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated = false);
  // Whether the editing delete control shows (set by the table).
  bool showsDeleteControl() const { return deleteControl_; }
  void setShowsDeleteControl(bool on);

  // The Delete button an editing row shows after a touch on its delete control (set by the table);
  // only a touch on that button deletes the row.
  static constexpr double kDeleteConfirmationWidth = 64;
  bool showsDeleteConfirmation() const { return deleteConfirmation_; }
  void setShowsDeleteConfirmation(bool on);
  Rect deleteConfirmationRect() const;

  // Room at the right edge the cell leaves free (the table's section index); set by the table.
  double trailingInset() const { return trailingInset_; }
  void setTrailingInset(double inset);

  // Called by the table when the cell is taken from the reuse pool; the default clears selection
  // and highlight. Overrides call the base.
  virtual void prepareForReuse();

  void layoutSubviews() override;
  void draw(Canvas& canvas, const Rect& bounds) const override;

protected:
  void drawOverSubviews(Canvas& canvas, const Rect& bounds) const override;

private:
  void applyHighlight();

  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> content_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailLabel_;
  std::shared_ptr<ImageView> imageView_;
  CellAccessoryType accessory_ = CellAccessoryType::None;
  std::shared_ptr<View> accessoryView_;
  CellSelectionStyle selectionStyle_ = CellSelectionStyle::Blue;
  bool selected_ = false;
  bool highlighted_ = false;
  bool editing_ = false;
  bool deleteControl_ = false;
  double trailingInset_ = 0;
  bool deleteConfirmation_ = false;
};

}  // namespace zuvo::platform::ui
