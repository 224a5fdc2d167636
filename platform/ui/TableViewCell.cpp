/*
 * Keeps the state of one table row and turns it into a layout and a picture. Setters store a flag
 * or a view and then ask for layout, redraw or both. layoutSubviews() places the accessory view
 * first, gives the content view what is left, and arranges image and labels inside that by style.
 * draw() paints the selection background, while drawOverSubviews() paints the delete control and
 * the built-in accessory marks, which are not views. Labels and image view are made on first
 * request, so a null pointer means that part was never asked for.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMeasure.h"

namespace zuvo::platform::ui {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  setBackgroundColor(Color::whiteColor());
  content_ = std::make_shared<View>(bounds());
  content_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  addSubview(content_);
}

// Even a call that only reads creates the label and adds it to the content view. The cell keeps
// ownership, so the reference lasts as long as the cell.
Label& TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = Label::create();
    textLabel_->setFont(Font::boldSystem(style_ == TableViewCellStyle::Subtitle ? 18 : 20));
    if (style_ == TableViewCellStyle::Value2) {
      textLabel_->setFont(Font::boldSystem(12));
      textLabel_->setTextColor(Color::tint());
      textLabel_->setTextAlignment(TextAlignment::Right);
    }
    content_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return *textLabel_;
}

Label* TableViewCell::detailTextLabel() {
  // Callers that handle cells of several styles have to check for null before using the result.
  if (style_ == TableViewCellStyle::Default) return nullptr;
  if (!detailLabel_) {
    detailLabel_ = Label::create();
    switch (style_) {
      case TableViewCellStyle::Subtitle:
        detailLabel_->setFont(Font::system(14));
        detailLabel_->setTextColor(Color::gray());
        break;
      case TableViewCellStyle::Value1:
        detailLabel_->setFont(Font::system(17));
        detailLabel_->setTextColor(Color::tint());
        detailLabel_->setTextAlignment(TextAlignment::Right);
        break;
      // Only Value2 gets here, since Default has already returned.
      default: detailLabel_->setFont(Font::boldSystem(15)); break;
    }
    content_->addSubview(detailLabel_);
    setNeedsLayout();
  }
  return detailLabel_.get();
}

ImageView& TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = ImageView::create();
    content_->addSubview(imageView_);
    setNeedsLayout();
  }
  return *imageView_;
}

// Layout is needed because the mark narrows the content view, and redraw because the cell paints
// the mark itself.
void TableViewCell::setAccessoryType(CellAccessoryType type) {
  accessory_ = type;
  setNeedsLayout();
  setNeedsDisplay();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
  // The old view must leave the cell before its pointer is overwritten, or it would stay on as a
  // subview. Passing the current view again works too: the parameter keeps it alive while it is
  // removed and added back.
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) addSubview(accessoryView_);
  setNeedsLayout();
}

void TableViewCell::applyHighlight() {
  // With selection style None the labels stay plain, although isSelected() still reports true.
  bool on = (selected_ || highlighted_) && selectionStyle_ != CellSelectionStyle::None;
  if (textLabel_) textLabel_->setHighlighted(on);
  if (detailLabel_) detailLabel_->setHighlighted(on);
  setNeedsDisplay();
}

void TableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
  applyHighlight();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
  highlighted_ = highlighted;
  applyHighlight();
}

void TableViewCell::setEditing(bool editing, bool) {
  editing_ = editing;
  setNeedsLayout();
  setNeedsDisplay();
}

void TableViewCell::setShowsDeleteConfirmation(bool on) {
  if (deleteConfirmation_ == on) return;
  deleteConfirmation_ = on;
  setNeedsDisplay();
}

// In the cell's own coordinates, used for painting too. A 320 by 44 cell with no inset gives x =
// 320 - 64 - 8 = 248, y = 22 - 15 = 7, size 64 by 30.
Rect TableViewCell::deleteConfirmationRect() const {
  double w = std::max(0.0, bounds().width() - trailingInset_);
  return {w - kDeleteConfirmationWidth - 8, bounds().height() / 2 - 15, kDeleteConfirmationWidth, 30};
}

void TableViewCell::setShowsDeleteControl(bool on) {
  deleteControl_ = on;
  // Otherwise the Delete button would reappear as soon as the control is shown again.
  if (!on) deleteConfirmation_ = false;
  setNeedsLayout();
  setNeedsDisplay();
}

// Texts, image, accessory and editing state stay as the former row left them.
void TableViewCell::prepareForReuse() {
  selected_ = false;
  highlighted_ = false;
  applyHighlight();
}

void TableViewCell::setTrailingInset(double inset) {
  if (inset == trailingInset_) return;
  trailingInset_ = inset;
  setNeedsLayout();
}

void TableViewCell::layoutSubviews() {
  double w = std::max(0.0, bounds().width() - trailingInset_), h = bounds().height();
  // The delete control is painted from x 8 to 26, so 32 keeps the content clear of it.
  double left = editing_ && deleteControl_ ? 32 : 0;
  double right = w;
  // A custom view keeps its size, wins over the built-in type and stays during editing. At width
  // 320 a view 40 wide sits at x 270 and the content ends at 260, leaving 10 on either side.
  if (accessoryView_) {
    Rect f = accessoryView_->frame();
    accessoryView_->setFrame({w - f.width() - 10, (h - f.height()) / 2, f.width(), f.height()});
    right = w - f.width() - 20;
  } else if (accessory_ != CellAccessoryType::None && !editing_) {
    right = w - 30;
  }
  content_->setFrame({left, 0, std::max(0.0, right - left), h});
  double cw = content_->bounds().width();
  double x = 10;
  if (imageView_ && imageView_->image()) {
    Size is = imageView_->image()->size();
    // Shrinks an image taller than the row but never enlarges one; the inner max avoids division
    // by zero. A 60 by 88 image in a row of 44 gets scale 0.5, becomes 30 by 44, and text starts
    // at x 40.
    double s = std::min(1.0, h / std::max(1.0, is.height));
    imageView_->setFrame({0, (h - is.height * s) / 2, is.width * s, is.height * s});
    x = is.width * s + 10;
  }
  switch (style_) {
    case TableViewCellStyle::Default:
      if (textLabel_) textLabel_->setFrame({x, 0, std::max(0.0, cw - x - 10), h});
      break;
    case TableViewCellStyle::Subtitle:
      // These offsets ignore the row height: the two lines end at y 42, which fits a row of 44.
      if (textLabel_) textLabel_->setFrame({x, 2, std::max(0.0, cw - x - 10), 22});
      if (detailLabel_) detailLabel_->setFrame({x, 24, std::max(0.0, cw - x - 10), 18});
      break;
    case TableViewCellStyle::Value1: {
      // The detail keeps the width of its text at the right; the text takes the rest of the row.
      double dw = 0;
      if (detailLabel_ && !detailLabel_->text().empty()) {
        // The cap stops a long detail from pushing the text out. With cw 320, x 10 and a detail 60
        // wide (cap 155), the text spans 10 to 242 and the detail 250 to 310.
        dw = std::min(TextMeasure::sizeOfText(detailLabel_->text(), detailLabel_->font()).width, (cw - x) / 2);
      }
      // Hides the outer variable of the same name; this one is in content view coordinates.
      double right = cw - 10 - (dw > 0 ? dw + 8 : 0);
      if (textLabel_) textLabel_->setFrame({x, 0, std::max(0.0, right - x), h});
      if (detailLabel_) detailLabel_->setFrame({cw - 10 - dw, 0, dw, h});
      break;
    }
    case TableViewCellStyle::Value2:
      // The text has a fixed column of 67, so details line up from row to row when their images
      // take equal room.
      if (textLabel_) textLabel_->setFrame({x, 0, 67, h});
      if (detailLabel_) detailLabel_->setFrame({x + 73, 0, std::max(0.0, cw - x - 83), h});
      break;
  }
}

void TableViewCell::draw(Canvas& canvas, const Rect& b) const {
  if ((selected_ || highlighted_) && selectionStyle_ != CellSelectionStyle::None) {
    if (selectionStyle_ == CellSelectionStyle::Blue) {
      canvas.fillLinearGradient(b, 0, {{0, Color::rgb(0.02, 0.55, 0.96)}, {1, Color::rgb(0.0, 0.37, 0.9)}},
                                {b.x(), b.y()}, {b.x(), b.maxY()});
    } else {
      canvas.fillRect(b, Color::white(0.75));
    }
  }
}

void TableViewCell::drawOverSubviews(Canvas& canvas, const Rect& b) const {
  Color mark = (selected_ || highlighted_) ? Color::whiteColor() : Color::gray();
  if (editing_ && deleteControl_) {
    Rect c(8, b.midY() - 9, 18, 18);
    canvas.fillEllipse(c, Color::rgb(0.85, 0.1, 0.1));
    canvas.fillRect(Rect(c.x() + 4, c.midY() - 1.5, 10, 3), Color::whiteColor());
    // Nested here, so the confirmation flag alone paints nothing without editing and the delete
    // control.
    if (deleteConfirmation_) {
      Rect d = deleteConfirmationRect();
      canvas.fillRoundedRect(d, 6, Color::rgb(0.85, 0.1, 0.1));
      canvas.drawText("Delete", Rect(d.x(), d.midY() - 9, d.width(), 18), Font::boldSystem(14), Color::whiteColor(),
                      TextAlignment::Center, 1);
    }
  }
  // Same precedence as in layoutSubviews(): a custom view replaces the mark, and editing hides it.
  if (accessoryView_ || editing_) return;
  double x = b.maxX() - 20, y = b.midY();
  switch (accessory_) {
    case CellAccessoryType::None: break;
    case CellAccessoryType::DisclosureIndicator:
      canvas.drawLine({x - 4, y - 5}, {x + 1, y}, 2.5, mark);
      canvas.drawLine({x + 1, y}, {x - 4, y + 5}, 2.5, mark);
      break;
    case CellAccessoryType::DetailDisclosureButton:
      canvas.fillEllipse(Rect(x - 11, y - 11, 22, 22), Color::rgb(0.15, 0.45, 0.9));
      canvas.drawLine({x - 3, y - 5}, {x + 2, y}, 2.5, Color::whiteColor());
      canvas.drawLine({x + 2, y}, {x - 3, y + 5}, 2.5, Color::whiteColor());
      break;
    case CellAccessoryType::Checkmark:
      canvas.drawLine({x - 8, y}, {x - 3, y + 6}, 2.5, Color::tint());
      canvas.drawLine({x - 3, y + 6}, {x + 6, y - 7}, 2.5, Color::tint());
      break;
  }
}

}  // namespace zuvo::platform::ui
