#include "app/headless/HeadlessDriverScreen.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "platform/base/ValueJson.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/Popup.h"
#include "platform/ui/ProgressHud.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace zuvo {

namespace ui = platform::ui;

namespace {

ui::Rect intersection(const ui::Rect& a, const ui::Rect& b) {
  const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
  const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool covers(const ui::Rect& outer, const ui::Rect& inner) {
  return outer.minX() <= inner.minX() && outer.minY() <= inner.minY() && outer.maxX() >= inner.maxX() &&
         outer.maxY() >= inner.maxY();
}

// The front-most layer, the only one a person can touch: the front alert or action sheet, else the
// screen presented last, else the root screen.
struct FrontLayer {
  enum class Kind { Alert, Sheet, Modal, Screen };
  Kind kind = Kind::Screen;
  ui::AlertView* alert = nullptr;
  ui::ActionSheet* sheet = nullptr;
  ui::View* root = nullptr;  // the view of the modal or of the root screen; none for an alert or sheet

  const char* name() const {
    switch (kind) {
      case Kind::Alert: return "alert";
      case Kind::Sheet: return "sheet";
      case Kind::Modal: return "modal";
      case Kind::Screen: break;
    }
    return "screen";
  }
  bool isPopup() const { return kind == Kind::Alert || kind == Kind::Sheet; }
  // Why nothing under the alert or sheet can be touched.
  std::string popupInFront() const {
    return alert ? "the alert \"" + alert->title() + "\" is in front (alert BUTTON answers it)"
                 : "the action sheet \"" + sheet->title() + "\" is in front (sheet BUTTON answers it)";
  }
};

FrontLayer frontLayer(ui::Driver& driver, ui::Window& window) {
  FrontLayer layer;
  if ((layer.alert = driver.frontAlert())) {
    layer.kind = FrontLayer::Kind::Alert;
  } else if ((layer.sheet = driver.frontActionSheet())) {
    layer.kind = FrontLayer::Kind::Sheet;
  } else if (auto* modal = driver.presentedModal();
             modal && modal->isViewLoaded() && modal->view().window() == &window) {
    layer.kind = FrontLayer::Kind::Modal;
    layer.root = &modal->view();
  } else if (auto* root = window.rootViewController(); root && root->isViewLoaded()) {
    layer.root = &root->view();
  }
  return layer;
}

// What a person sees of a layer's views: a view counts when it is shown (not hidden, not
// transparent as drawn), lies inside the window and its clipping ancestors, and no opaque view painted after
// it (outside its own subtree) covers it whole: the conversation's mode behind the other, the list
// under the search results. The on-screen keyboard is painted over every layer; what it covers whole
// is not seen either (unless `underKeyboard` asks for it, to tell why a target cannot be reached).
class Sight {
public:
  Sight(ui::View* root, ui::Window& window, bool underKeyboard = false) {
    if (root) add(*root, window.bounds(), 1.0);
    if (window.isKeyboardShown() && !underKeyboard) covers_.push_back(window.keyboardFrame());
  }

  bool seen(const ui::View& view) const {
    const auto it = index_.find(&view);
    return it != index_.end() && seenAt(it->second);
  }
  // The part of the view a person sees, in window coordinates (empty when unseen).
  ui::Rect rectOf(const ui::View& view) const {
    const auto it = index_.find(&view);
    return it != index_.end() && seenAt(it->second) ? entries_[it->second].rect : ui::Rect{};
  }
  // Visits the seen views in tree order (paint order); `visit` answers whether to go into the view's
  // subviews. Views that are not seen themselves are gone through, for their own subviews.
  void walk(const std::function<bool(ui::View&)>& visit) const {
    std::size_t i = 0;
    while (i < entries_.size()) i = seenAt(i) && !visit(*entries_[i].view) ? entries_[i].end : i + 1;
  }
  // The seen views of a kind, front-most first.
  template <class T>
  std::vector<T*> frontMostFirst() const {
    std::vector<T*> out;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (auto* v = dynamic_cast<T*>(it->view); v && seenAt(static_cast<std::size_t>(entries_.rend() - it) - 1)) {
        out.push_back(v);
      }
    }
    return out;
  }

private:
  struct Entry {
    ui::View* view;
    ui::Rect rect;    // window coordinates, clipped
    std::size_t end;  // one past the last entry of its subtree
    bool opaque;
  };

  // The alpha a person sees is the drawn one: a toast fading out shows until its fade ends.
  void add(ui::View& view, const ui::Rect& clip, double alpha) {
    if (view.isHidden() || view.presentationAlpha() <= 0.01) return;
    if (dynamic_cast<ui::Popup*>(&view)) return;
    alpha *= view.presentationAlpha();
    const ui::Rect rect = intersection(view.convertRectTo(view.bounds(), nullptr), clip);
    const std::size_t at = entries_.size();
    entries_.push_back({&view, rect, 0, alpha >= 0.99 && view.backgroundColor().a >= 0.99 && !rect.isEmpty()});
    index_[&view] = at;
    const ui::Rect inner = view.clipsToBounds() ? rect : clip;
    auto subviews = view.subviews();
    for (auto& s : subviews) add(*s, inner, alpha);
    entries_[at].end = entries_.size();
  }

  bool seenAt(std::size_t i) const {
    const Entry& e = entries_[i];
    if (e.rect.isEmpty()) return false;
    for (std::size_t j = e.end; j < entries_.size(); ++j) {
      if (entries_[j].opaque && covers(entries_[j].rect, e.rect)) return false;
    }
    for (const auto& cover : covers_) {
      if (covers(cover, e.rect)) return false;
    }
    return true;
  }

  std::vector<Entry> entries_;
  std::vector<ui::Rect> covers_;  // painted over the whole layer
  std::unordered_map<const ui::View*, std::size_t> index_;
};

bool insideOf(const ui::View& view, bool (*test)(const ui::View&)) {
  // The search starts at the superview, so the view itself is not tested.
  for (const ui::View* p = view.superview(); p; p = p->superview()) {
    if (test(*p)) return true;
  }
  return false;
}

bool isButton(const ui::View& v) { return dynamic_cast<const ui::Button*>(&v) != nullptr; }
bool isCell(const ui::View& v) { return dynamic_cast<const ui::TableViewCell*>(&v) != nullptr; }

// A button that takes no touches itself only shows a message: a toast.
bool isToast(const ui::Button& b) { return !b.isUserInteractionEnabled(); }

ui::Point windowOrigin(ui::View& v) { return v.convertPointTo({0, 0}, nullptr); }

// Seen text inputs, from the top of the screen down (then left to right).
std::vector<ui::TextInput*> seenTextInputs(const Sight& sight) {
  std::vector<ui::TextInput*> inputs;
  sight.walk([&](ui::View& v) {
    if (auto* t = dynamic_cast<ui::TextInput*>(&v)) {
      inputs.push_back(t);
      return false;
    }
    return true;
  });
  std::stable_sort(inputs.begin(), inputs.end(), [](ui::TextInput* a, ui::TextInput* b) {
    const auto pa = windowOrigin(*a);
    const auto pb = windowOrigin(*b);
    return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
  });
  return inputs;
}

std::string cellText(ui::TableViewCell& cell) { return cell.textLabel().text(); }

std::string cellDetail(ui::TableViewCell& cell) {
  auto* detail = cell.detailTextLabel();
  // A cell may have no detail label; it then counts as an empty text.
  return detail ? detail->text() : std::string();
}

void walkShown(ui::View& view, const std::function<void(ui::View&)>& visit) {
  if (view.isHidden() || view.presentationAlpha() <= 0.01) return;
  visit(view);
  auto subviews = view.subviews();
  for (auto& s : subviews) walkShown(*s, visit);
}

// The label texts of a cell: its text and detail labels, or the labels of its own layout.
std::vector<std::string> cellTexts(ui::TableViewCell& cell) {
  std::vector<std::string> texts;
  walkShown(cell, [&](ui::View& v) {
    if (auto* l = dynamic_cast<ui::Label*>(&v); l && !l->text().empty()) texts.push_back(l->text());
  });
  return texts;
}

// The pictures a cell shows, in tree order: a picture of the bundle or a file by its name, any other
// by its size ("64x64"). A bubble shows its side, its kind and its delivery mark this way.
std::vector<std::string> cellPictures(ui::TableViewCell& cell) {
  std::vector<std::string> pictures;
  walkShown(cell, [&](ui::View& v) {
    if (auto* iv = dynamic_cast<ui::ImageView*>(&v); iv && iv->image() && !iv->image()->isNull()) {
      const auto& image = *iv->image();
      pictures.push_back(!image.sourceName().empty()
                             ? image.sourceName()
                             : std::to_string(image.width()) + "x" + std::to_string(image.height()));
    }
  });
  return pictures;
}

// The name of a switch outside a table row: the text beside it, that is the label nearest to it
// among those of its closest container that holds any (outside buttons and table rows).
std::string switchName(const Sight& sight, ui::Switch& control) {
  const ui::Point at = control.convertPointTo({control.bounds().midX(), control.bounds().midY()}, nullptr);
  for (ui::View* p = control.superview(); p; p = p->superview()) {
    const ui::Label* nearest = nullptr;
    double best = 0;
    walkShown(*p, [&](ui::View& v) {
      auto* l = dynamic_cast<ui::Label*>(&v);
      if (!l || l->text().empty() || insideOf(v, isButton) || insideOf(v, isCell) || !sight.seen(v)) return;
      const ui::Point c = v.convertPointTo({v.bounds().midX(), v.bounds().midY()}, nullptr);
      // Beside it: on the same line first.
      const double d = std::abs(c.x - at.x) + 4 * std::abs(c.y - at.y);
      if (!nearest || d < best) {
        nearest = l;
        best = d;
      }
    });
    if (nearest) return nearest->text();
    if (isCell(*p)) break;
  }
  return {};
}

ui::TableView* tableOf(ui::TableViewCell& cell) {
  for (ui::View* p = cell.superview(); p; p = p->superview()) {
    if (auto* t = dynamic_cast<ui::TableView*>(p)) return t;
  }
  return nullptr;
}

struct FoundRow {
  ui::TableView* table = nullptr;
  ui::IndexPath indexPath;
};

// The seen rows of a table, top to bottom.
std::vector<FoundRow> seenRowsOf(const Sight& sight, ui::TableView& table) {
  std::vector<FoundRow> rows;
  for (const auto& ip : table.indexPathsForVisibleRows()) {
    auto* cell = table.cellForRowAtIndexPath(ip);
    if (cell && sight.seen(*cell)) rows.push_back(FoundRow{&table, ip});
  }
  return rows;
}

// The seen rows of the layer, top to bottom.
std::vector<FoundRow> seenRows(const Sight& sight) {
  std::vector<FoundRow> rows;
  for (auto* table : sight.frontMostFirst<ui::TableView>()) {
    for (const auto& row : seenRowsOf(sight, *table)) rows.push_back(row);
  }
  std::stable_sort(rows.begin(), rows.end(), [&](const FoundRow& a, const FoundRow& b) {
    return sight.rectOf(*a.table->cellForRowAtIndexPath(a.indexPath)).minY() <
           sight.rectOf(*b.table->cellForRowAtIndexPath(b.indexPath)).minY();
  });
  return rows;
}

bool rowShows(ui::TableView& table, const ui::IndexPath& ip, const std::string& text) {
  auto* cell = table.cellForRowAtIndexPath(ip);
  if (!cell) return false;
  const auto texts = cellTexts(*cell);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The seen row one of whose labels shows `text`, in the front-most table first.
std::optional<FoundRow> findRow(const Sight& sight, const std::string& text, ui::TableView* only = nullptr) {
  for (auto* table : sight.frontMostFirst<ui::TableView>()) {
    if (only && table != only) continue;
    for (const auto& row : seenRowsOf(sight, *table)) {
      if (rowShows(*table, row.indexPath, text)) return row;
    }
  }
  return std::nullopt;
}

ui::View* findButton(const Sight& sight, const std::string& text) {
  ui::View* found = nullptr;
  sight.walk([&](ui::View& v) {
    if (found) return false;
    // A button by its title, or by its name when it shows only a picture ("settingsButton").
    if (auto* b = dynamic_cast<ui::Button*>(&v); b && (b->currentTitle() == text || b->name() == text)) found = b;
    return !found;
  });
  return found;
}

ui::View* findLabel(const Sight& sight, const std::string& text) {
  ui::View* found = nullptr;
  sight.walk([&](ui::View& v) {
    if (found) return false;
    if (auto* l = dynamic_cast<ui::Label*>(&v); l && l->text() == text) found = l;
    return !found;
  });
  return found;
}

// The seen switch named `text`: by the text beside it, or by a text of its table row.
ui::Switch* findSwitch(const Sight& sight, const std::string& text) {
  for (auto* s : sight.frontMostFirst<ui::Switch>()) {
    ui::TableViewCell* cell = nullptr;
    for (ui::View* p = s->superview(); p && !cell; p = p->superview()) cell = dynamic_cast<ui::TableViewCell*>(p);
    if (cell) {
      const auto texts = cellTexts(*cell);
      if (std::find(texts.begin(), texts.end(), text) != texts.end()) return s;
    } else if (switchName(sight, *s) == text) {
      return s;
    }
  }
  return nullptr;
}

ui::SegmentedControl* findSegmented(const Sight& sight) {
  ui::SegmentedControl* found = nullptr;
  sight.walk([&](ui::View& v) {
    if (!found) found = dynamic_cast<ui::SegmentedControl*>(&v);
    return !found;
  });
  return found;
}

ui::TextInput* focusedInput(ui::Window& window) { return dynamic_cast<ui::TextInput*>(window.firstResponder()); }

std::string buttonsOf(int count, const std::function<std::string(int)>& title) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? ", " : "") + title(i);
  return out;
}

std::string trimmed(std::string text) {
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

// Where a person puts a finger to drag the scroll view: the middle of what shows of it above the
// keyboard. Empty when something else takes that touch; `why` then says what.
std::optional<ui::Point> dragPoint(const Sight& sight, ui::Window& window, ui::ScrollView& view, std::string& why) {
  ui::Rect rect = sight.rectOf(view);
  if (window.isKeyboardShown()) {
    const double top = window.keyboardFrame().minY();
    if (rect.maxY() > top)
      rect = rect.minY() < top ? ui::Rect(rect.x(), rect.y(), rect.width(), top - rect.minY()) : ui::Rect{};
  }
  if (rect.isEmpty()) {
    why = std::string(view.className()) + " is covered by the keyboard";
    return std::nullopt;
  }
  const ui::Point p = rect.center();
  ui::View* hit = window.hitTest(p);
  if (!hit || !hit->isDescendantOf(&view)) {
    why = std::string(view.className()) + " is covered by " + (hit ? hit->className() : "nothing");
    return std::nullopt;
  }
  if (!view.isScrollEnabled()) {
    why = std::string(view.className()) + " does not scroll";
    return std::nullopt;
  }
  return p;
}

// One swipe: the height shown less a row, so that a row cut at the edge shows whole after it.
double pageOf(const ui::ScrollView& view) {
  const double h = view.bounds().height();
  return std::max(h / 2, h - ui::TableView::kDefaultRowHeight);
}

// A row that exists but is off screen, reached as a person would: each table of the layer that a
// person can drag, front-most first, is scrolled from its top a page at a time until a row showing
// `text` comes into sight. A table that holds none is put back where it was.
std::optional<FoundRow> scrollToRowShowing(ui::Window& window, ui::View* layerRoot, const std::string& text) {
  const Sight before(layerRoot, window);
  for (auto* table : before.frontMostFirst<ui::TableView>()) {
    std::string why;
    if (!dragPoint(before, window, *table, why)) continue;
    const ui::Point original = table->contentOffset();
    table->userScrollBy(0, -(table->contentOffset().y + table->contentInset().top));
    const double page = pageOf(*table);
    const int pages = static_cast<int>(std::ceil(table->contentSize().height / std::max(page, 1.0))) + 2;
    for (int i = 0; i < pages; ++i) {
      table->layoutIfNeeded();
      const Sight now(layerRoot, window);
      if (auto row = findRow(now, text, table)) return row;
      const double y = table->contentOffset().y;
      table->userScrollBy(0, page);
      if (table->contentOffset().y == y) break;
    }
    table->setContentOffset(original);
    table->layoutIfNeeded();
  }
  return std::nullopt;
}

// The scroll command on the front-most table or scroll view of the layer.
std::optional<std::string> scrollFront(ui::Window& window, ui::View* layerRoot, const std::string& where) {
  const Sight sight(layerRoot, window);
  const auto views = sight.frontMostFirst<ui::ScrollView>();
  if (views.empty()) return "nothing on screen scrolls";
  ui::ScrollView& view = *views.front();
  std::string why;
  if (!dragPoint(sight, window, view, why)) return why;
  const double y = view.contentOffset().y;
  const double page = pageOf(view);
  if (where == "up") {
    view.userScrollBy(0, -page);
  } else if (where == "down") {
    view.userScrollBy(0, page);
  } else if (where == "top") {
    view.userScrollBy(0, -(y + view.contentInset().top));
  } else {
    view.userScrollBy(0, view.maximumContentOffset().y - y);
  }
  view.layoutIfNeeded();
  if (view.contentOffset().y == y && (where == "up" || where == "down")) {
    return std::string(view.className()) + (where == "up" ? " is at the top already" : " is at the bottom already");
  }
  return std::nullopt;
}

}  // namespace

HeadlessDriverScreen::HeadlessDriverScreen(std::shared_ptr<HeadlessDriverOutput> output) : output_(std::move(output)) {}

std::vector<std::string> HeadlessDriverScreen::describe(ui::Application& app) {
  std::vector<std::string> lines;
  ui::Driver driver(app);
  ui::Window* window = app.keyWindow();
  if (!window) {
    lines.emplace_back("stack (no window)");
    return lines;
  }
  window->layoutIfNeeded();
  std::string stack;
  for (auto* vc : driver.navigationStack()) stack += (stack.empty() ? "" : " > ") + std::string(vc->className());
  if (stack.empty() && window->rootViewController()) stack = window->rootViewController()->className();
  lines.push_back("stack " + stack);
  if (auto* modal = driver.presentedModal()) {
    std::string name = modal->className();
    if (auto* nav = dynamic_cast<ui::NavigationController*>(modal); nav && nav->topViewController()) {
      name += " > " + std::string(nav->topViewController()->className());
    }
    lines.push_back("modal " + name);
  }
  // The top screen's title: of the presented navigation controller, else of the root stack.
  ui::ViewController* top = nullptr;
  if (auto* modal = driver.presentedModal()) {
    auto* nav = dynamic_cast<ui::NavigationController*>(modal);
    top = nav ? nav->topViewController() : modal;
  } else if (auto* nav = driver.rootNavigationController()) {
    top = nav->topViewController();
  }
  if (top && !top->navigationItem().title().empty()) {
    lines.push_back("title " + top->navigationItem().title());
  } else if (top && !top->title().empty()) {
    lines.push_back("title " + top->title());
  }

  const FrontLayer layer = frontLayer(driver, *window);
  lines.push_back(std::string("layer ") + layer.name());
  if (layer.alert) {
    auto* alert = layer.alert;
    lines.push_back("alert " + alert->title() + " | " + alert->message() + " | " +
                    buttonsOf(alert->numberOfButtons(), [&](int i) { return alert->buttonTitleAtIndex(i); }));
    return lines;
  }
  if (layer.sheet) {
    auto* sheet = layer.sheet;
    lines.push_back("sheet " + sheet->title() + " | " +
                    buttonsOf(sheet->numberOfButtons(), [&](int i) { return sheet->buttonTitleAtIndex(i); }));
    return lines;
  }

  // What shows, each piece at its place on screen, listed from the top down (then left to right).
  struct Piece {
    ui::Point at;
    std::vector<std::string> lines;
  };
  std::vector<Piece> pieces;
  const Sight sight(layer.root, *window);
  auto place = [&](ui::View& v) { return sight.rectOf(v).origin; };
  const auto inputs = seenTextInputs(sight);
  sight.walk([&](ui::View& v) {
    if (auto* hud = dynamic_cast<ui::ProgressHud*>(&v)) {
      // The overlay's box is in its middle.
      std::string text = trimmed(hud->labelText());
      if (const std::string detail = trimmed(hud->detailsLabelText()); !detail.empty()) text += " | " + detail;
      pieces.push_back({sight.rectOf(v).center(), {"overlay " + text}});
      return false;
    }
    if (auto* b = dynamic_cast<ui::Button*>(&v)) {
      if (!b->currentTitle().empty() && !insideOf(v, isCell)) {
        pieces.push_back({place(v),
                          {isToast(*b) ? "toast " + b->currentTitle()
                                       : "button " + b->currentTitle() + (b->isEnabled() ? "" : " (disabled)")}});
      }
      return false;
    }
    if (auto* s = dynamic_cast<ui::SegmentedControl*>(&v)) {
      Piece piece{place(v), {}};
      for (int i = 0; i < s->numberOfSegments(); ++i) {
        piece.lines.push_back("segment " + std::to_string(i) + " " + s->titleForSegment(i) +
                              (i == s->selectedSegmentIndex() ? " (selected)" : ""));
      }
      pieces.push_back(std::move(piece));
      return false;
    }
    if (auto* cell = dynamic_cast<ui::TableViewCell*>(&v)) {
      auto* table = tableOf(*cell);
      if (!table || !table->indexPathForCell(cell)) return false;
      std::string text = cellText(*cell);
      const std::string detail = cellDetail(*cell);
      if (text.empty() && detail.empty()) {
        for (const auto& piece : cellTexts(*cell)) text += (text.empty() ? "" : " | ") + piece;
      } else if (!detail.empty()) {
        text += " | " + detail;
      }
      Piece piece{place(v), {"row " + text}};
      if (const auto pictures = cellPictures(*cell); !pictures.empty()) {
        std::string names;
        for (const auto& p : pictures) names += (names.empty() ? "" : ", ") + p;
        piece.lines.push_back("pictures " + names);
      }
      walkShown(*cell, [&](ui::View& inner) {
        if (auto* sw = dynamic_cast<ui::Switch*>(&inner)) {
          piece.lines.push_back("switch " + cellText(*cell) + (sw->isOn() ? " on" : " off"));
        }
      });
      pieces.push_back(std::move(piece));
      return false;
    }
    if (auto* sw = dynamic_cast<ui::Switch*>(&v)) {
      pieces.push_back({place(v), {"switch " + switchName(sight, *sw) + (sw->isOn() ? " on" : " off")}});
      return false;
    }
    if (auto* input = dynamic_cast<ui::TextInput*>(&v)) {
      const auto at = std::find(inputs.begin(), inputs.end(), input);
      std::string line = "field " + std::to_string(at - inputs.begin() + 1) + " " + input->text();
      if (input->text().empty()) {
        if (auto* field = dynamic_cast<ui::TextField*>(input); field && !field->placeholder().empty()) {
          line += "(placeholder " + field->placeholder() + ")";
        }
      }
      if (input->isFirstResponder()) line += " (focused)";
      pieces.push_back({place(v), {line}});
      return false;
    }
    if (auto* l = dynamic_cast<ui::Label*>(&v); l && !l->text().empty())
      pieces.push_back({place(v), {"label " + l->text()}});
    return true;
  });
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.at.y != b.at.y ? a.at.y < b.at.y : a.at.x < b.at.x; });
  for (auto& piece : pieces) {
    for (auto& line : piece.lines) lines.push_back(std::move(line));
  }
  return lines;
}

void HeadlessDriverScreen::run(const HeadlessDriverCommand& command) {
  const auto refusal = execute(command);
  if (refusal) {
    output_->event("refused:", *refusal);
  } else {
    // For `screen` the listing and its "end" line are already written by execute, so "ok" follows
    // them.
    output_->event("ok");
  }
}

std::optional<std::string> HeadlessDriverScreen::execute(const HeadlessDriverCommand& command) {
  using Kind = HeadlessDriverCommand::Kind;
  if (!ui::Application::hasCurrent()) return "no application";
  ui::Application& app = ui::Application::shared();
  ui::Driver driver(app);
  auto refused = [&](const std::string& fallback) -> std::optional<std::string> {
    return driver.lastRefusal().empty() ? fallback : driver.lastRefusal();
  };
  // Work that the last command queued (transitions, alerts) is done before the next one looks.
  driver.settle();

  switch (command.kind) {
    case Kind::State: {
      const auto state = command.text == "active"     ? ui::ApplicationState::Active
                         : command.text == "inactive" ? ui::ApplicationState::Inactive
                                                      : ui::ApplicationState::Background;
      driver.setAppState(state);
      driver.settle();
      return std::nullopt;
    }
    case Kind::Push: {
      const auto value = platform::parseJsonValue(command.text);
      if (!value || !value->isDict()) return "the payload is not a JSON object";
      driver.deliverRemote(*value->asDict());
      driver.settle();
      return std::nullopt;
    }
    case Kind::Notification: {
      if (!driver.openLocalNotification(static_cast<std::size_t>(command.index - 1))) {
        return "no delivered notification " + std::to_string(command.index) + " (" +
               std::to_string(app.deliveredLocalNotifications().size()) + " delivered)";
      }
      driver.settle();
      return std::nullopt;
    }
    default: break;
  }

  ui::Window* window = app.keyWindow();
  if (!window) return "no window";
  window->layoutIfNeeded();
  const FrontLayer layer = frontLayer(driver, *window);
  // Under an alert or an action sheet a person touches nothing else; the keyboard is gone too.
  switch (command.kind) {
    case Kind::Hold:
    case Kind::Focus:
    case Kind::Type:
    case Kind::Return:
    case Kind::Back:
    case Kind::Row:
    case Kind::Delete:
    case Kind::RowAt:
    case Kind::Segment:
    case Kind::Switch:
    case Kind::Scroll:
      if (layer.isPopup()) return layer.popupInFront();
      break;
    default: break;
  }
  const Sight sight(layer.root, *window);
  // Why a button, row or label is not there to touch: the keyboard may cover it.
  auto notShown = [&](const std::string& text) {
    if (window->isKeyboardShown()) {
      const Sight under(layer.root, *window, true);
      if (findButton(under, text) || findRow(under, text) || findLabel(under, text))
        return text + " is under the keyboard";
    }
    return "nothing on screen shows " + text;
  };
  std::optional<std::string> result;
  switch (command.kind) {
    case Kind::Screen: {
      for (const auto& line : describe(app)) {
        const auto blank = line.find(' ');
        output_->event(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1));
      }
      output_->event("end");
      break;
    }
    case Kind::Tap: {
      if (layer.alert) {
        // The alert's own buttons are all a person can tap.
        bool has = false;
        for (int i = 0; i < layer.alert->numberOfButtons(); ++i)
          has = has || layer.alert->buttonTitleAtIndex(i) == command.text;
        if (!has) return layer.popupInFront();
        if (!driver.answerAlert(std::string_view(command.text))) result = refused("the alert refused");
      } else if (layer.sheet) {
        bool has = false;
        for (int i = 0; i < layer.sheet->numberOfButtons(); ++i)
          has = has || layer.sheet->buttonTitleAtIndex(i) == command.text;
        if (!has) return layer.popupInFront();
        if (!driver.chooseActionSheet(std::string_view(command.text))) result = refused("the action sheet refused");
      } else if (auto* button = findButton(sight, command.text)) {
        if (isToast(static_cast<ui::Button&>(*button))) {
          result = "a toast takes no touches";
        } else if (!driver.tap(*button)) {
          result = refused("the button cannot be tapped");
        }
      } else if (auto row = findRow(sight, command.text)) {
        if (!driver.selectRow(*row->table, row->indexPath)) result = refused("the row cannot be selected");
      } else if (auto* label = findLabel(sight, command.text)) {
        if (!driver.tap(*label)) result = refused("the label cannot be tapped");
      } else {
        result = notShown(command.text);
      }
      break;
    }
    case Kind::Hold: {
      if (!held_.expired()) {
        result = "something is held already (lift first)";
        break;
      }
      ui::View* target = findButton(sight, command.text);
      if (!target) target = findLabel(sight, command.text);
      if (!target) {
        result = notShown(command.text);
      } else if (!driver.press(*target)) {
        result = refused("it cannot be pressed");
      } else {
        held_ = target->shared_from_this();
      }
      break;
    }
    case Kind::Lift: {
      auto held = held_.lock();
      held_.reset();
      if (!held) {
        result = "nothing is held";
      } else if (!driver.release(*held)) {
        result = refused("nothing is pressed");
      }
      break;
    }
    case Kind::Focus: {
      const auto inputs = seenTextInputs(sight);
      if (command.index > static_cast<int>(inputs.size())) {
        result =
            "no text field " + std::to_string(command.index) + " (" + std::to_string(inputs.size()) + " on screen)";
      } else {
        ui::TextInput* input = inputs[static_cast<std::size_t>(command.index - 1)];
        if (!input->isFirstResponder()) {
          if (!driver.canTap(*input)) {
            result = refused("the field cannot be reached");
          } else if (!input->becomeFirstResponder()) {
            result = "the field refused to begin editing";
          }
        }
      }
      break;
    }
    case Kind::Type: {
      auto* input = focusedInput(*window);
      if (!input) {
        result = "no field is focused (focus N first)";
      } else {
        const std::string before = input->text();
        if (!driver.type(*input, command.text)) {
          result = refused("the field takes no typing");
        } else if (input->text() == before) {
          result = "the field took none of the text";
        }
      }
      break;
    }
    case Kind::Return: {
      auto* input = focusedInput(*window);
      if (!input) {
        result = "no field is focused";
      } else {
        driver.returnKey(*input);
      }
      break;
    }
    case Kind::Back:
      if (!driver.tapBarItem(ui::Driver::BarItem::Back)) result = refused("no back button");
      break;
    case Kind::Alert:
      if (!driver.answerAlert(std::string_view(command.text))) result = refused("no alert is showing");
      break;
    case Kind::Sheet:
      if (!driver.chooseActionSheet(std::string_view(command.text))) result = refused("no action sheet is showing");
      break;
    case Kind::Row:
    case Kind::Delete: {
      auto row = findRow(sight, command.text);
      if (!row) row = scrollToRowShowing(*window, layer.root, command.text);
      if (!row) {
        result = "no visible row shows " + command.text;
      } else if (command.kind == Kind::Row ? !driver.selectRow(*row->table, row->indexPath)
                                           : !driver.commitDelete(*row->table, row->indexPath)) {
        result = refused("the row refused");
      }
      break;
    }
    case Kind::RowAt: {
      const auto rows = seenRows(sight);
      const auto position = static_cast<std::size_t>(command.index);
      if (position < 1 || position > rows.size()) {
        result = "no visible row " + std::to_string(command.index) + " (" + std::to_string(rows.size()) + " on screen)";
      } else if (const FoundRow& row = rows[position - 1]; !driver.selectRow(*row.table, row.indexPath)) {
        result = refused("the row refused");
      }
      break;
    }
    case Kind::Segment: {
      auto* control = findSegmented(sight);
      if (!control) {
        result = "no segmented control on screen";
      } else if (command.index >= control->numberOfSegments()) {
        result = "no segment " + std::to_string(command.index);
      } else if (!driver.selectSegment(*control, command.index)) {
        result = refused("the segment cannot be selected");
      }
      break;
    }
    case Kind::Switch: {
      auto* control = findSwitch(sight, command.text);
      if (!control) {
        result = "no switch for " + command.text;
      } else if (!driver.toggleSwitch(*control)) {
        result = refused("the switch cannot be toggled");
      }
      break;
    }
    case Kind::Scroll: result = scrollFront(*window, layer.root, command.text); break;
    case Kind::Pick: {
      // The photo and movie picker takes a file: a movie by its extension, anything else as a photo.
      std::string ext = std::filesystem::path(command.text).extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      const bool movie = ext == ".mov" || ext == ".mp4" || ext == ".m4v" || ext == ".3gp";
      if (!(movie ? driver.pickMovie(command.text) : driver.pickImage(command.text)))
        result = refused("the picker refused the file");
      break;
    }
    case Kind::Snapshot:
      if (!ui::PngRenderer::writePng(*window, command.text)) result = "cannot write " + command.text;
      break;
    default: result = "not a screen command"; break;
  }
  driver.settle();
  return result;
}

}  // namespace zuvo
